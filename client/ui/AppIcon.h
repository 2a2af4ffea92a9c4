#pragma once

#include <QIcon>

// The program icon of every client window (":/resources/App.ico"). Its many images are
// decoded once, on first use.
const QIcon &appIcon();
