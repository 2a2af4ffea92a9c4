#pragma once

#include <QApplication>
#include <QDir>

// The client's application object: switches on what the service's pages need from the
// web engine, puts the program's directory on the search path and opens the main
// window on the first turn of the event loop. SIGTERM, SIGINT and SIGHUP end it the way
// closing the main window does.
class TApplication : public QApplication
{
    Q_OBJECT

public:
    TApplication(int &argc, char **argv);

    static TApplication *instance();
    // The per-user data directory (local application data + "Telora"), created on demand.
    static QDir dataDirectory();

private slots:
    void postLaunch();
    // A later start on this profile: the main window comes to the front, showing `service`'s
    // start page when one is given.
    void raiseMainWindow(const QString &service);
    // Asked to end by a signal: as when the viewer closes the main window.
    void endOrderly();
};
