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

private:
    static bool close(QRgb a, QRgb b, int tolerance);
};
