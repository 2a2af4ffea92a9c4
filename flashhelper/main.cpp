#include "GetFlashHelperWindow.h"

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

    GetFlashHelperWindow window;
    window.show();
    return app.exec();
}
