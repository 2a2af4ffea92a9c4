#include "TApplication.h"

#include "AppDataFolder.h"
#include "MainWindow.h"
#include "MprisService.h"
#include "SearchPath.h"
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
    QWebSettings::setIconDatabasePath(iconDatabaseDirectory());
    // Libraries and plug-ins that lie beside the program are found by name from here on.
    platform::appendToSearchPath(QCoreApplication::applicationDirPath().toUtf8());
    setApplicationName(QStringLiteral("Telora"));
    setApplicationVersion(QStringLiteral(TELORA_VERSION));
    setDesktopFileName(QStringLiteral(TELORA_DESKTOP_ID));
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
    MprisService::startIfBusAvailable(window, this);
}
