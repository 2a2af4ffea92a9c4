#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where a dragged window frame comes to rest near the edges of the work area, and
// which edges it is then bound to.
class WindowSnapping
{
public:
    // A gap of at most this many pixels, on either side of an edge, snaps.
    static constexpr int snapDistance = 15;

    struct Result
    {
        QPoint position;
        bool bindLeft = false;
        bool bindRight = false;
        bool bindTop = false;
        bool bindBottom = false;
    };

    // `position` is the proposed top-left corner of a frame of `frameSize`; the right
    // edge wins over the left and the top over the bottom when both are near.
    static Result snap(QPoint position, QSize frameSize, const QRect &workArea);
};
