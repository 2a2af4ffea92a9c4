#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>

#include <signal.h>
#include <sys/resource.h>

// The real Telora program, run as a viewer runs it: a profile of its own (HOME and XDG
// folders that outlive one run, so a second start sees what the first one left), a given
// service host, and windows found, measured and closed through the X server and the
// window manager.
class ClientProcess : public QProcess
{
public:
    ClientProcess(const QString &profile, const QString &serviceHost) : m_profile(profile)
    {
        QDir().mkpath(profile + QStringLiteral("/Desktop"));
        QDir().mkpath(profile + QStringLiteral("/tmp"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), profile);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), profile + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), profile + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), profile + QStringLiteral("/cache"));
        environment.insert(QStringLiteral("XDG_DESKTOP_DIR"), profile + QStringLiteral("/Desktop"));
        environment.insert(QStringLiteral("TMPDIR"), profile + QStringLiteral("/tmp"));
        environment.insert(QStringLiteral("WATCH_SERVER"), serviceHost);
        setProcessEnvironment(environment);
        setProcessChannelMode(QProcess::ForwardedChannels);
    }

    ~ClientProcess() override
    {
        if (state() != QProcess::NotRunning) {
            kill();
            waitForFinished(5000);
        }
    }

    static QString program()
    {
        return qEnvironmentVariable("TELORA_BIN_DIR") + QStringLiteral("/Telora");
    }

    QString profile() const { return m_profile; }
    void setEnvironmentVariable(const QString &name, const QString &value)
    {
        QProcessEnvironment environment = processEnvironment();
        environment.insert(name, value);
        setProcessEnvironment(environment);
    }
    QString settingsFile() const
    {
        return m_profile + QStringLiteral("/config/Telora/TeloraWDP.conf");
    }

    // Playback through the real player library beside the plug-in (no library path to
    // another), Mesa's software OpenGL, and the sound recorded into the WAV file `wavPath`.
    void playThroughRealPlayer(const QString &wavPath)
    {
        setEnvironmentVariable(QStringLiteral("LD_LIBRARY_PATH"), QString());
        setEnvironmentVariable(QStringLiteral("TELORA_AUDIO_DEVICE"),
                               QStringLiteral("wav:") + wavPath);
        setEnvironmentVariable(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
    }

    // Every write beyond `bytes` fails with EFBIG, as on a full disk (-1: no limit).
    void setFileSizeLimit(qint64 bytes) { m_fileSizeLimit = bytes; }

    // Another Telora than the build's (an installed one), or one started through a wrapper.
    void useProgram(const QString &program, const QStringList &leadingArguments = QStringList())
    {
        m_program = program;
        m_leadingArguments = leadingArguments;
    }

    bool startClient(const QStringList &arguments = QStringList())
    {
        start(m_program.isEmpty() ? program() : m_program, m_leadingArguments + arguments);
        return waitForStarted(10000);
    }

    // The visible top-level windows of the program whose title matches `title` (xdotool
    // otherwise matches a window that meets any one of the conditions).
    QStringList windowsTitled(const QString &title) const
    {
        QProcess search;
        search.start(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--all"),
                      QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                      QString::number(processId()), QStringLiteral("--name"), title});
        search.waitForFinished(5000);
        return QString::fromLatin1(search.readAllStandardOutput())
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The first window with `title` to appear, or empty when none does in time.
    QString waitForWindow(const QString &title, int timeoutMs = 20000) const
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs && state() == QProcess::Running) {
            const QStringList windows = windowsTitled(title);
            if (!windows.isEmpty())
                return windows.first();
            QThread::msleep(50);
        }
        return QString();
    }

    // The window's client area in root coordinates, as the X server has it.
    static QRect geometryOf(const QString &window)
    {
        QProcess info;
        info.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
        info.waitForFinished(5000);
        const QString text = QString::fromLatin1(info.readAllStandardOutput());
        const auto field = [&text](const char *name) {
            const QRegularExpression pattern(
                QStringLiteral("%1:\\s+(-?\\d+)").arg(QLatin1String(name)));
            return pattern.match(text).captured(1).toInt();
        };
        return QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                     field("Height"));
    }

    static bool xdotool(const QStringList &arguments)
    {
        return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
    }

    // Moves and sizes the window the way the window manager does for a user.
    static bool placeWindow(const QString &window, const QRect &rect)
    {
        return xdotool({QStringLiteral("windowsize"), QStringLiteral("--sync"), window,
                        QString::number(rect.width()), QString::number(rect.height())}) &&
               xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), window,
                        QString::number(rect.x()), QString::number(rect.y())});
    }

    // Closed as a user closes it with the window's close button: the window manager is
    // asked to close it (_NET_CLOSE_WINDOW) and sends WM_DELETE_WINDOW to the program.
    static bool closeThroughWindowManager(const QString &window)
    {
        return QProcess::execute(QStringLiteral("wmctrl"),
                                 {QStringLiteral("-i"), QStringLiteral("-c"), window}) == 0;
    }

    bool waitForEnd(int timeoutMs = 20000)
    {
        return waitForFinished(timeoutMs) && exitStatus() == QProcess::NormalExit;
    }

protected:
    void setupChildProcess() override
    {
        if (m_fileSizeLimit < 0)
            return;
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{rlim_t(m_fileSizeLimit), rlim_t(m_fileSizeLimit)};
        setrlimit(RLIMIT_FSIZE, &limit);
    }

private:
    QString m_profile;
    QString m_program;
    QStringList m_leadingArguments;
    qint64 m_fileSizeLimit = -1;
};
