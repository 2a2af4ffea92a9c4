/*
 * Moves a proposed frame position flush with nearby work-area edges, at most one horizontal edge
 * and one vertical edge, and reports which edges it now touches.
 */
#include "WindowSnapping.h"

#include <cstdlib>

namespace {

bool isNear(int gap)
{
    return std::abs(gap) <= WindowSnapping::snapDistance;
}

} // namespace

WindowSnapping::Result WindowSnapping::snap(QPoint position, QSize frameSize, const QRect &workArea)
{
    Result result;
    QPoint p = position;

    // right()+1 is the first column past the area. For an area spanning 0 to 1919, x 1700 and
    // width 210, the gap is 10, so x becomes 1710.
    const int gapRight = (workArea.right() + 1) - (p.x() + frameSize.width());
    const int gapLeft = p.x() - workArea.left();
    if (isNear(gapRight)) {
        p.rx() += gapRight;
        result.bindRight = true;
    } else if (isNear(gapLeft)) {
        p.setX(workArea.left());
        result.bindLeft = true;
    }

    const int gapTop = p.y() - workArea.top();
    const int gapBottom = (workArea.bottom() + 1) - (p.y() + frameSize.height());
    if (isNear(gapTop)) {
        p.setY(workArea.top());
        result.bindTop = true;
    } else if (isNear(gapBottom)) {
        p.ry() += gapBottom;
        result.bindBottom = true;
    }

    result.position = p;
    return result;
}
