#pragma once

#include <QObject>
#include <QUrl>

// What the pages of any service window ask of the main window: a page to load there, and
// the player page's events. Every view's controller feeds it; the main window listens.
class MainWindowRequests : public QObject
{
    Q_OBJECT

public:
    static MainWindowRequests *instance();

signals:
    void mainPageRequested(const QUrl &url);
    void playerPageReady();

private:
    MainWindowRequests() = default;
};
