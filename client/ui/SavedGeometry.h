#pragma once

#include <QByteArray>

class QWidget;

namespace SavedGeometry {

// Restores a geometry stored by QWidget::saveGeometry(). Data that is not a complete
// saved geometry (cut short, another type, another program's bytes) is ignored and
// leaves the widget as it was.
bool restore(QWidget *widget, const QByteArray &saved);

} // namespace SavedGeometry
