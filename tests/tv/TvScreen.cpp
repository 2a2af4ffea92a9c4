/*
 * Finds where a channel's colour is on screen and whether a part of the screen moves. grab takes
 * the whole screen as RGB32. areaOf bounds the pixels near one colour. changedPixels counts the
 * pixels that differ between two grabs inside a rectangle. waitUntil pairs two grabs half a second
 * apart with changedPixels, and repeats until it sees the motion or stillness it wants or the time
 * runs out.
 */
#include "TvScreen.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>

namespace {
// Decoded and scaled video is never exact: pure colours come back within this distance.
constexpr int colourTolerance = 48;
// Two grabs of a still picture still differ a little, so a pixel counts as changed only when some
// channel moved by more than this.
constexpr int changeThreshold = 40;
} // namespace

QImage TvScreen::grab()
{
    // RGB32 stores each pixel as one QRgb, so areaOf can read a scan line straight as a QRgb
    // array.
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
        QImage::Format_RGB32);
}

bool TvScreen::close(QRgb a, QRgb b, int tolerance)
{
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance &&
           qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

QRect TvScreen::areaOf(const QImage &screen, const QColor &colour, int minimumPixels)
{
    const QRgb wanted = colour.rgb();
    QRect area;
    int count = 0;
    for (int y = 0; y < screen.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(screen.constScanLine(y));
        for (int x = 0; x < screen.width(); ++x) {
            if (close(line[x], wanted, colourTolerance)) {
                area |= QRect(x, y, 1, 1);
                ++count;
            }
        }
    }
    // The rectangle only counts with enough matching pixels, so a few stray near-colour pixels are
    // ignored; with a minimum of 4000, 3999 matches still give an empty QRect.
    return count >= minimumPixels ? area : QRect();
}

int TvScreen::changedPixels(const QImage &before, const QImage &after, const QRect &area)
{
    // Clipping to both images keeps pixel() inside them when the area reaches past an edge; an
    // empty intersection makes the loops run zero times and return 0.
    const QRect inside = area & before.rect() & after.rect();
    int count = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (!close(before.pixel(x, y), after.pixel(x, y), changeThreshold))
                ++count;
        }
    }
    return count;
}

bool TvScreen::waitUntil(bool moving, const QRect &area, int timeoutMs)
{
    constexpr int lookIntervalMs = 500;
    // As a do-while, at least one pair of grabs is judged, even when timeoutMs is 0 or already
    // spent.
    const QDeadlineTimer deadline(timeoutMs);
    do {
        const QImage before = grab();
        QTest::qWait(lookIntervalMs);
        if ((changedPixels(before, grab(), area) > 0) == moving)
            return true;
    } while (!deadline.hasExpired());
    return false;
}
