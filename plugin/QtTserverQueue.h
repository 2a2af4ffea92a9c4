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

    // Connects `request` now, or once a connection is free.
    void add(QtTserverRequest *request);
    // `request` no longer needs its connection or its place in the queue.
    void remove(QtTserverRequest *request);

private:
    QList<QPointer<QtTserverRequest>> m_connected;
    QList<QPointer<QtTserverRequest>> m_waiting;
};
