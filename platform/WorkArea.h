#pragma once

#include <QRect>

class QWidget;

namespace platform {

// The work area (screen minus panels) of the screen that shows `window`.
QRect workArea(const QWidget *window);

} // namespace platform
