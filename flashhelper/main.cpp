#include "GetFlashHelperWindow.h"

#include <QApplication>
#include <QWebSettings>

int main(int argc, char *argv[])
{
    QWebSettings *settings = QWebSettings::globalSettings();
    settings->setAttribute(QWebSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebSettings::PluginsEnabled, true);
    settings->setAttribute(QWebSettings::JavascriptCanOpenWindows, true);

    QApplication app(argc, argv);
    GetFlashHelperWindow window;
    window.show();
    return app.exec();
}
