/*
 * Caps open connections at maxConnections, starting waiting requests in FIFO order as slots free
 * up.
 */
#include "QtTserverQueue.h"

#include "QtTserverRequest.h"

void QtTserverQueue::add(QtTserverRequest *request)
{
    if (m_connected.size() < maxConnections) {
        m_connected.append(request);
        request->connectToServer();
    } else {
        m_waiting.append(request);
    }
}

void QtTserverQueue::remove(QtTserverRequest *request)
{
    m_waiting.removeAll(request);
    if (m_connected.removeAll(request) == 0)
        return;
    // Each freed slot goes to the oldest waiting request. A waiting request already destroyed
    // shows as null and is skipped.
    while (m_connected.size() < maxConnections && !m_waiting.isEmpty()) {
        QtTserverRequest *next = m_waiting.takeFirst();
        if (!next)
            continue;
        m_connected.append(next);
        next->connectToServer();
    }
}
