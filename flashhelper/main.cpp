#include "GetFlashHelperWindow.h"
#include "TerminationSignals.h"

#include <QApplication>
#include <QWebSettings>

int main(int argc, char *argv[])
{
    // The engine's global settings read the default fonts, so the application object
    // has to exist first.
    QApplication app(argc, argv);
    QWebSettings *settings = QWebSettings::globalSettings();
    settings->setAttribute(QWebSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebSettings::PluginsEnabled, true);
    settings->setAttribute(QWebSettings::JavascriptCanOpenWindows, true);

    // Asked to end (SIGTERM, SIGINT, SIGHUP), the helper first ends the installer and
    // removes its private folder, then ends by that signal as it would have at once.
    platform::TerminationSignals termination;
    int endedBy = 0;
    QObject::connect(&termination, &platform::TerminationSignals::received, &app,
                     [&endedBy](int signalNumber) {
                         if (endedBy == 0)
                             endedBy = signalNumber;
                         QCoreApplication::exit(128 + signalNumber);
                     });

    int exitCode = 0;
    {
        GetFlashHelperWindow window;
        window.show();
        exitCode = app.exec();
    }
    if (endedBy != 0)
        platform::TerminationSignals::endBy(endedBy);
    return exitCode;
}
