// Peak resident size of a plug-in instance whose stream-session server misbehaves, beside the
// same scenario with an ordinary server: a join reply whose chunked body never ends, refresh
// replies that never end while playing, and a 16 MB channel name given through setCname.
// Each scenario runs in a process of its own (the plug-in with the player double, driven as a
// browser drives it), and reports the process's peak resident size (VmHWM).
//
// Usage: bench_sessionmemory [--seconds N]   (run under scripts/with-x; N: the request
//        time-out and the longest wait per scenario, default 5)

#include "DemoServer.h"
#include "FakeBrowser.h"
#include "PluginTestMain.h"
#include "SessionServerControl.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QWidget>

#include <cstdio>
#include <functional>

namespace {

struct Scenario
{
    const char *name;
    const char *title;
    const char *reference; // the scenario it is compared with
};

const Scenario scenarios[] = {
    {"endless-join", "join reply body never ends", "ordinary-join"},
    {"endless-refresh", "refresh reply bodies never end", "ordinary-refresh"},
    {"cname-16mb", "setCname of 16 MB, then start", "cname-short"},
};

long peakResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

bool waitFor(const std::function<bool()> &condition, int ms)
{
    return QTest::qWaitFor(condition, ms);
}

// One scenario in this process; prints "peak-kb N errors E".
int runScenario(const QByteArray &name, int seconds)
{
    DemoServer server;
    SessionServerControl session(server);
    FakeBrowser &browser = FakeBrowser::instance();
    if (!server.isRunning())
        return 2;
    QWidget page;
    page.resize(400, 300);
    page.show();
    if (!QTest::qWaitForWindowExposed(&page))
        return 2;

    const bool playing = name.endsWith("refresh");
    const int refreshInterval = 200;
    SessionServerControl::Reply endless;
    endless.body = "{\"authorized\":\"YES\"";
    endless.endless = true;
    endless.framing = "chunked";
    endless.times = 1000;
    if (name == "endless-join") {
        session.script("join", endless);
    } else {
        session.scriptJson("join", {{"authorized", "YES"},
                                    {"channel_session_id", "s1"},
                                    {"stream_url", "udp://@127.0.0.1:5004"},
                                    {"refresh_interval", refreshInterval}});
    }
    if (name == "endless-refresh")
        session.script("refresh", endless);

    const bool pageChannel = name.startsWith("cname");
    QVector<TestInstance::Attribute> attributes{
        {"tserverhostandport", server.hostAndPort().toLatin1()},
        {"tid", "demo-ticket"},
        {"uuid", "u1"}};
    if (!pageChannel)
        attributes.append(TestInstance::Attribute("cname", "ch1"));
    TestInstance instance(attributes);
    if (pageChannel) {
        const QByteArray channel(name == "cname-16mb" ? 16 * 1024 * 1024 : 3, 'c');
        instance.invoke("setCname", {stringVariant(channel)});
        instance.invoke("start");
    }
    auto answered = [&] {
        return !browser.scriptsStartingWith("telora.didPlayerError(").isEmpty() ||
               !browser.scriptsStartingWith("telora.didStartBuffering(").isEmpty();
    };
    if (playing) {
        instance.setWindow(&page, 320, 240);
        instance.invoke("showPlayer");
        waitFor([&] { return !browser.scriptsStartingWith("telora.didStartVideo(").isEmpty(); },
                10000);
        // Refreshes for the whole time-out, or until the session stops.
        waitFor([&] { return !browser.scriptsStartingWith("telora.didPlayerError(").isEmpty(); },
                seconds * 1000 + 1000);
    } else {
        waitFor(answered, seconds * 1000 + 1000);
    }
    std::printf("peak-kb %ld errors %s\n", peakResidentKb(),
                qPrintable(browser.scriptsStartingWith("telora.didPlayerError(").join(' ')));
    return 0;
}

struct Outcome
{
    long peakKb = -1;
    QString errors;
};

Outcome runChild(const char *program, const char *name, int seconds)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QString::fromLocal8Bit(program),
                {QStringLiteral("--scenario"), QString::fromLatin1(name),
                 QStringLiteral("--seconds"), QString::number(seconds)});
    child.waitForFinished(seconds * 4000 + 60000);
    Outcome outcome;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        if (!line.startsWith("peak-kb "))
            continue;
        const QList<QByteArray> fields = line.split(' ');
        outcome.peakKb = fields.value(1).toLong();
        outcome.errors = QString::fromLatin1(line.mid(line.indexOf("errors ") + 7));
    }
    if (outcome.errors.isEmpty())
        outcome.errors = QStringLiteral("none");
    return outcome;
}

} // namespace

int main(int argc, char *argv[])
{
    restartWithPlayerDouble(argv);
    TestIsolation isolation;
    int seconds = 5;
    QByteArray scenario;
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--seconds") == 0)
            seconds = qMax(1, atoi(argv[i + 1]));
        else if (qstrcmp(argv[i], "--scenario") == 0)
            scenario = argv[i + 1];
    }
    qputenv("TELORA_TSERVER_TIMEOUT_MS", QByteArray::number(seconds * 1000));
    if (!scenario.isEmpty()) {
        QApplication app(argc, argv);
        return runScenario(scenario, seconds);
    }

    QCoreApplication app(argc, argv);
    std::printf("Peak resident size (MB) of one plug-in instance, request time-out %d s\n",
                seconds);
    std::printf("%-34s %10s  %-30s %10s\n", "scenario", "peak MB", "reference", "peak MB");
    for (const Scenario &entry : scenarios) {
        const Outcome measured = runChild(argv[0], entry.name, seconds);
        const Outcome reference = runChild(argv[0], entry.reference, seconds);
        std::printf("%-34s %10.1f  %-30s %10.1f\n", entry.title, measured.peakKb / 1024.0,
                    entry.reference, reference.peakKb / 1024.0);
        std::printf("    page errors: %s | reference: %s\n", qPrintable(measured.errors),
                    qPrintable(reference.errors));
        std::fflush(stdout);
    }
    return 0;
}
