/*
 * Turns a page's wanted view size into a client rectangle for the top-level window. The view size
 * becomes a client size by adding the room the window spends outside its view. That size is
 * clamped between the minimum and what fits the work area with the frame, then shifted so that the
 * named anchor point stays put. The framed rectangle is then moved inside the work area and
 * against any bound edges, and the frame margins are taken off again.
 */
#include "ResizeGeometry.h"

#include <QMargins>
#include <algorithm>

namespace {

// How far the rectangle moves so that the named point stays where it was.
QPoint anchorShift(const QString &anchor, int dw, int dh)
{
    // dw and dh are old minus new size: shrinking from 800 to 600 wide with "topright" gives dw =
    // 200, so the left edge moves 200 right and the right edge stays. "topleft" and unknown names
    // give no shift; halves round toward zero.
    if (anchor == QLatin1String("topright"))
        return {dw, 0};
    if (anchor == QLatin1String("bottomleft"))
        return {0, dh};
    if (anchor == QLatin1String("bottomright"))
        return {dw, dh};
    if (anchor == QLatin1String("left"))
        return {0, dh / 2};
    if (anchor == QLatin1String("right"))
        return {dw, dh / 2};
    if (anchor == QLatin1String("top"))
        return {dw / 2, 0};
    if (anchor == QLatin1String("bottom"))
        return {dw / 2, dh};
    if (anchor == QLatin1String("center"))
        return {dw / 2, dh / 2};
    return {0, 0};
}

void keepInside(QRect &outer, const QRect &area)
{
    // Only moves the rectangle, never resizes it.
    if (outer.left() < area.left())
        outer.moveLeft(area.left());
    if (outer.top() < area.top())
        outer.moveTop(area.top());
    if (outer.right() > area.right())
        outer.moveRight(area.right());
    if (outer.bottom() > area.bottom())
        outer.moveBottom(area.bottom());
}

void keepAgainstBoundEdges(QRect &outer, const QRect &area, const ResizeGeometry::Bindings &bind)
{
    // Right wins over left and top over bottom when both are bound; this runs after keepInside, so
    // a bound edge always ends flush with the area.
    if (bind.right)
        outer.moveRight(area.right());
    else if (bind.left)
        outer.moveLeft(area.left());
    if (bind.top)
        outer.moveTop(area.top());
    else if (bind.bottom)
        outer.moveBottom(area.bottom());
}

} // namespace

QRect ResizeGeometry::target(const Window &window, int width, int height, const QString &anchor,
                             const QRect &workArea, const Bindings &bindings)
{
    // Sizes are computed in 64 bits: pages may pass any int.
    const qint64 wantedW = qint64(width) + (window.client.width() - window.viewSize.width());
    const qint64 wantedH = qint64(height) + (window.client.height() - window.viewSize.height());
    const int minW = std::max(window.minimum.width(), minimumWidth);
    const int minH = std::max(window.minimum.height(), minimumHeight);
    // The largest client whose frame still fits: a 1920x1040 work area and a frame 16 wider and 39
    // taller than the client give 1904x1001.
    const int maxW = workArea.width() - (window.frame.width() - window.client.width());
    const int maxH = workArea.height() - (window.frame.height() - window.client.height());
    // The work area wins over the minimum.
    const int newW = int(std::min<qint64>(std::max<qint64>(minW, wantedW), maxW));
    const int newH = int(std::min<qint64>(std::max<qint64>(minH, wantedH), maxH));

    QRect rect(window.client.topLeft(), QSize(newW, newH));
    rect.translate(
        anchorShift(anchor, window.client.width() - newW, window.client.height() - newH));

    // Margins are taken per side, since the frame need not be even, for instance with a title bar
    // on top only.
    const QMargins frameMargins(window.client.left() - window.frame.left(),
                                window.client.top() - window.frame.top(),
                                window.frame.right() - window.client.right(),
                                window.frame.bottom() - window.client.bottom());
    QRect outer = rect.marginsAdded(frameMargins);
    keepInside(outer, workArea);
    keepAgainstBoundEdges(outer, workArea, bindings);
    return outer.marginsRemoved(frameMargins);
}
