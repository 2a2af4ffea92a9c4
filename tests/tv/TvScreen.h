#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

// What the X server shows: the whole screen, the places of a colour in it, and how much of
// an area changed between two looks.
class TvScreen
{
public:
    static QImage grab();

    // The smallest rectangle around the pixels of `colour`, empty when there are fewer than
    // `minimumPixels` of them.
    static QRect areaOf(const QImage &screen, const QColor &colour, int minimumPixels);

    // Pixels of `area` that differ clearly between `before` and `after`.
    static int changedPixels(const QImage &before, const QImage &after, const QRect &area);

    // Looks at `area` twice, half a second apart, until the looks differ (`moving`) or agree,
    // for at most `timeoutMs`; true when they did. Each pair of looks is judged once: QTRY's
    // macros evaluate their condition again after it held, and a playing picture may rest for
    // a moment (right after its first frame), so a second pair could undo the first.
    static bool waitUntil(bool moving, const QRect &area, int timeoutMs);

private:
    static bool close(QRgb a, QRgb b, int tolerance);
};
