#include "SavedGeometry.h"

#include <QWidget>

namespace {

// The toolkit reads a short record as zeros and would shrink the window to nothing;
// a complete record is at least as long as the one this toolkit writes itself.
int completeRecordSize()
{
    static const int size = QWidget().saveGeometry().size();
    return size;
}

} // namespace

bool SavedGeometry::restore(QWidget *widget, const QByteArray &saved)
{
    if (saved.size() < completeRecordSize())
        return false;
    return widget->restoreGeometry(saved);
}
