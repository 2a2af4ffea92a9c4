#pragma once

#include "FakeBrowser.h"
#include "PlayerDoubleControl.h"
#include "SessionServerControl.h"

#include <QSize>
#include <QWidget>
#include <QtTest>

// What every plug-in suite does: a shown window of the browser's to embed instances into, and
// a fresh start before each case (the browser's records, the session server's scripts and log,
// the player double's calls and settings).
namespace PluginSuite {

inline bool showBrowserWindow(QWidget &page, const QSize &size)
{
    page.resize(size);
    page.show();
    return QTest::qWaitForWindowExposed(&page);
}

inline void startCase(const SessionServerControl &session)
{
    FakeBrowser::instance().resetRecords();
    session.reset();
    PlayerDoubleControl::reset();
    PlayerDoubleControl::clearSettings();
}

} // namespace PluginSuite
