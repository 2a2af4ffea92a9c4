#pragma once

#include <QProcess>
#include <QString>
#include <QtTest>

// A session bus of the test's own (dbus-daemon), for as long as this object lives.
class PrivateSessionBus
{
public:
    ~PrivateSessionBus()
    {
        m_daemon.terminate();
        m_daemon.waitForFinished(3000);
    }

    // Starts the daemon and reads its address; false when that fails.
    bool start()
    {
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted() ||
            !QTest::qWaitFor([this] { return m_daemon.canReadLine(); }))
            return false;
        m_address = QString::fromLatin1(m_daemon.readLine()).trimmed();
        return !m_address.isEmpty();
    }

    // What DBUS_SESSION_BUS_ADDRESS takes.
    QString address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};
