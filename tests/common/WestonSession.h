#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

// A Wayland session of the test's own: weston with XWayland, a runtime folder of its own, for
// as long as this object lives. The program under test then runs on XWayland's display, or
// natively on the Wayland socket.
class WestonSession
{
public:
    ~WestonSession()
    {
        m_weston.terminate();
        if (!m_weston.waitForFinished(5000))
            m_weston.kill();
    }

    // Starts weston with `backendArguments` (the backend and its outputs) on the socket named
    // `socket`, and waits until XWayland listens; false when that fails.
    bool start(const QStringList &backendArguments, const QString &socket)
    {
        if (QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty()) {
            qWarning("weston is missing (scripts/setup installs it)");
            return false;
        }
        m_socket = socket;
        if (!m_runtime.isValid() ||
            !QFile::setPermissions(m_runtime.path(), QFileDevice::ReadOwner |
                                                         QFileDevice::WriteOwner |
                                                         QFileDevice::ExeOwner))
            return false;
        const QString log = m_runtime.filePath(QStringLiteral("weston.log"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // Only weston's X11 backend shows its outputs in the test's X server.
        if (!backendArguments.contains(QStringLiteral("--backend=x11-backend.so")))
            environment.remove(QStringLiteral("DISPLAY"));
        m_weston.setProcessEnvironment(environment);
        m_weston.setProcessChannelMode(QProcess::ForwardedChannels);
        m_weston.start(QStringLiteral("weston"),
                       backendArguments + QStringList{QStringLiteral("--xwayland"),
                                                      QStringLiteral("--socket=") + socket,
                                                      QStringLiteral("--idle-time=0"),
                                                      QStringLiteral("--log=") + log});
        if (!m_weston.waitForStarted(10000))
            return false;
        // XWayland's display, as weston announces it.
        const QRegularExpression listening(QStringLiteral("xserver listening on display (:\\d+)"));
        return QTest::qWaitFor(
            [&] {
                QFile file(log);
                if (!file.open(QIODevice::ReadOnly))
                    return false;
                m_xDisplay = listening.match(QString::fromUtf8(file.readAll())).captured(1);
                return !m_xDisplay.isEmpty();
            },
            10000);
    }

    QString xDisplay() const { return m_xDisplay; }
    QString socket() const { return m_socket; }
    QString runtimeDirectory() const { return m_runtime.path(); }

private:
    QTemporaryDir m_runtime;
    QProcess m_weston;
    QString m_socket;
    QString m_xDisplay;
};
