#pragma once

#include <QObject>
#include <QString>

#include <optional>

class QLocalServer;
class QLockFile;

// One program per profile: the one that holds the lock file in the profile's data folder runs
// and writes the settings, cookies and caches; a later start on the same profile asks it,
// through a local socket named after that folder, to come to the front (and to open the
// service given to the later start) and ends. Profiles of their own (other XDG folders) run
// side by side. A lock left by a program that crashed is taken over; so is its socket.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // The profile's lock, `lock` to be held by the program for as long as it runs. Needs no
    // application object.
    static QString lockPath();

    // Called when `lock` is held by another program: asks that one to come to the front and
    // open `service` (null: keep its own), with an application object of its own that needs no
    // display. The exit code, or nothing when the other program ended meanwhile and `lock` is
    // now this process's.
    static std::optional<int> handOver(QLockFile &lock, int argc, char **argv,
                                       const QString &service);

    // Answers later starts from now on; owned by `parent`.
    explicit SingleInstance(QObject *parent);

signals:
    // A later start asked for this program; `service` is null when it named none.
    void raiseRequested(const QString &service);

private:
    static QString socketPath();
    void answer();

    QLocalServer *m_server;
};
