#pragma once

#include <QProgressBar>

#include <limits>

namespace ProgressDisplay {

// Shows a download's progress on bar: the busy state while the size is unknown,
// otherwise value then maximum (the bar may refuse a value above its previous
// maximum; the next report catches up). Sizes beyond the bar's int range are scaled
// down together so that the proportion stays right.
inline void show(QProgressBar *bar, qint64 bytesReceived, qint64 bytesTotal)
{
    if (bytesTotal < 0) {
        bar->setValue(0);
        bar->setMaximum(0);
        return;
    }
    while (bytesTotal > std::numeric_limits<int>::max()) {
        bytesTotal >>= 10;
        bytesReceived >>= 10;
    }
    bar->setValue(static_cast<int>(bytesReceived));
    bar->setMaximum(static_cast<int>(bytesTotal));
}

// The finished state: a full bar.
inline void showFull(QProgressBar *bar)
{
    bar->setValue(100);
    bar->setMaximum(100);
}

} // namespace ProgressDisplay
