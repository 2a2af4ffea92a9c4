#include "TApplication.h"

#include "AppDataFolder.h"
#include "MainWindow.h"
#include "MediaKeys.h"
#include "MprisRoot.h"
#include "MprisService.h"
#include "PlaybackTracker.h"
#include "SearchPath.h"
#include "ServiceAddress.h"
#include "SingleInstance.h"
#include "TEnvironment.h"
#include "TSettings.h"
#include "TerminationSignals.h"
#include "Version.h"

#include <QStandardPaths>
#include <QTimer>
#include <QWebSettings>

namespace {

TApplication *theApplication = nullptr;

void enableWebEngineFeatures()
{
    QWebSettings *web = QWebSettings::globalSettings();
    if (TSettings::instance()->developerExtras())
        web->setAttribute(QWebSettings::DeveloperExtrasEnabled, true);
    web->setAttribute(QWebSettings::JavascriptEnabled, true);
    web->setAttribute(QWebSettings::PluginsEnabled, true);
    web->setAttribute(QWebSettings::JavascriptCanOpenWindows, true);
    web->setAttribute(QWebSettings::LocalStorageEnabled, true);
    // Windows never show local files; should one slip through, it reads no other file and
    // sends nothing away.
    web->setAttribute(QWebSettings::LocalContentCanAccessFileUrls, false);
    web->setAttribute(QWebSettings::LocalContentCanAccessRemoteUrls, false);
}

// The client shows one web application for hours, and most of its requests never repeat: events,
// polls and API calls with unique addresses. Kept after their page let go of them, such responses
// grew the engine's memory cache by tens of megabytes over an evening of zapping, far more than
// its byte limit suggests. As in the engine's own model for a viewer of one document, resources no
// page uses any more are not kept (the disk cache still answers a repeat); the total bounds the
// decoded pictures of the pages shown.
void limitWebEngineMemoryCache()
{
    constexpr int totalBytes = 32 * 1024 * 1024;
    QWebSettings::setObjectCacheCapacities(0, 0, totalBytes);
}

// Asked before the application is named, so the location is the engine's generic one.
QString iconDatabaseDirectory()
{
    QString location = QStandardPaths::writableLocation(QStandardPaths::DataLocation);
    if (location.isEmpty())
        location = QDir::homePath() + QStringLiteral("/.") + QCoreApplication::applicationName();
    return location;
}

} // namespace

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    theApplication = this;
    enableWebEngineFeatures();
    limitWebEngineMemoryCache();
    QWebSettings::setIconDatabasePath(iconDatabaseDirectory());
    // Libraries and plug-ins that lie beside the program are found by name from here on.
    platform::appendToSearchPath(QCoreApplication::applicationDirPath().toUtf8());
    setApplicationName(QStringLiteral("Telora"));
    setApplicationVersion(QStringLiteral(TELORA_VERSION));
    setDesktopFileName(QStringLiteral(TELORA_DESKTOP_ID));
    // Before anything is written there: logins live in these folders.
    platform::makeClientFoldersPrivate();
    QTimer::singleShot(0, this, &TApplication::postLaunch);
    connect(new platform::TerminationSignals(this), &platform::TerminationSignals::received, this,
            &TApplication::endOrderly);
}

TApplication *TApplication::instance()
{
    return theApplication;
}

QDir TApplication::dataDirectory()
{
    return platform::clientDataDirectory();
}

void TApplication::endOrderly()
{
    if (MainWindow *window = MainWindow::instance())
        window->close();
    else
        quit();
}

void TApplication::postLaunch()
{
    auto *window = new MainWindow;
    window->setVisible(true);
    // What plays follows the page's plug-in, for the desktop's media controls and the keys.
    auto *tracker = new PlaybackTracker(this);
    MprisService::startIfBusAvailable(window, tracker, this);
    new MediaKeys(tracker, this);
    connect(new SingleInstance(this), &SingleInstance::raiseRequested, this,
            &TApplication::raiseMainWindow);
}

void TApplication::raiseMainWindow(const QString &service)
{
    MainWindow *window = MainWindow::instance();
    if (!window)
        return;
    if (!service.isNull()) {
        // As if this program had been started with it.
        qputenv("WATCH_SERVER", service.toUtf8());
        TEnvironment::instance()->load();
        window->loadStartupPage();
    }
    MprisRoot::raise(window);
}
