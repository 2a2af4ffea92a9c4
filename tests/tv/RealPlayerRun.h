#pragma once

#include "ClientProcess.h"
#include "DemoServer.h"

#include <QFile>

#include <memory>

// One test case's demo service and real program, the program playing through the real player
// library (found through the plug-in's run path in the program's directory) with its sound
// recorded into a WAV file. The program ends first, then the service; the recording goes last.
class RealPlayerRun
{
public:
    RealPlayerRun(const QString &profile, const QString &recording)
        : m_recording(recording), m_server(std::make_unique<DemoServer>())
    {
        if (!m_server->isRunning())
            return;
        m_client = std::make_unique<ClientProcess>(profile, m_server->hostAndPort());
        m_client->playThroughRealPlayer(recording);
    }

    ~RealPlayerRun()
    {
        m_client.reset();
        m_server.reset();
        QFile::remove(m_recording);
    }

    RealPlayerRun(const RealPlayerRun &) = delete;
    RealPlayerRun &operator=(const RealPlayerRun &) = delete;

    // False when the demo service did not start (and no program was made).
    bool isRunning() const { return m_client != nullptr; }
    DemoServer &server() const { return *m_server; }
    ClientProcess &client() const { return *m_client; }

private:
    const QString m_recording;
    std::unique_ptr<DemoServer> m_server;
    std::unique_ptr<ClientProcess> m_client;
};
