#pragma once

#include <QList>
#include <QPointer>

class QtTserverRequest;

// The connections of one session client (and of the heir that finishes its joins): at most a
// few at a time, as browsers keep to towards one server; further requests wait their turn in
// the order they were sent. A page that calls start in a loop would otherwise open hundreds
// of connections at once, more than a server's listen queue takes.
class QtTserverQueue
{
public:
    static constexpr int maxConnections = 6;
    // Requests waiting beyond this many fail at once instead of growing the queue for as long
    // as a page keeps asking; a quit always waits its turn, since it ends a session.
    static constexpr int maxWaiting = 256;

    // Connects `request` now, or once a connection is free (or fails it when too many wait).
    void add(QtTserverRequest *request);
    // `request` no longer needs its connection or its place in the queue.
    void remove(QtTserverRequest *request);

private:
    QList<QPointer<QtTserverRequest>> m_connected;
    QList<QPointer<QtTserverRequest>> m_waiting;
};
