#include "QtTserverQueue.h"

#include "PluginTrace.h"
#include "QtTserverRequest.h"

void QtTserverQueue::add(QtTserverRequest *request)
{
    if (m_connected.size() < maxConnections) {
        m_connected.append(request);
        request->connectToServer();
    } else if (m_waiting.size() < maxWaiting || request->name() == QLatin1String("quit")) {
        m_waiting.append(request);
    } else {
        pluginTrace("%s not sent: %d requests wait already", qPrintable(request->name()),
                    maxWaiting);
        request->failUnsent();
    }
}

void QtTserverQueue::remove(QtTserverRequest *request)
{
    m_waiting.removeAll(request);
    if (m_connected.removeAll(request) == 0)
        return;
    while (m_connected.size() < maxConnections && !m_waiting.isEmpty()) {
        QtTserverRequest *next = m_waiting.takeFirst();
        if (!next)
            continue;
        m_connected.append(next);
        next->connectToServer();
    }
}
