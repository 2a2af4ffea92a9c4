// A channel whose signal is lost while it plays, in the real program on the demo's player page
// with the real player library: the page hears a buffering round and shows "No signal" until
// pictures come again, and the session goes on meanwhile.
#include "RealPlayerRun.h"
#include "TestIsolation.h"
#include "TvChannel.h"
#include "TvPage.h"

class TestTvSignal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void lostSignalShowsNoSignalUntilPicturesReturn();

private:
    int pageEvents(const QString &name) const
    {
        return m_run->server().eventNames(QStringLiteral("/player")).count(name);
    }
    // What the page shows beside "Now playing": "No signal", or nothing.
    QString signalNote() const;

    std::unique_ptr<RealPlayerRun> m_run;
    QTemporaryDir m_profile;
};

void TestTvSignal::initTestCase()
{
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty(),
             "ffmpeg sends the channels (scripts/setup installs it)");
}

void TestTvSignal::init()
{
    m_run = std::make_unique<RealPlayerRun>(m_profile.path(),
                                            m_profile.filePath(QStringLiteral("audio.wav")));
    QVERIFY(m_run->isRunning());
}

void TestTvSignal::cleanup()
{
    m_run.reset();
}

QString TestTvSignal::signalNote() const
{
    const TvPage page(m_run->server());
    const int before = pageEvents(QStringLiteral("signal"));
    if (!page.remote(
            QStringLiteral("var note = document.getElementById('no-signal');"
                           "window.demo.note('signal', [], note.hidden ? '' : note.textContent);")))
        return QStringLiteral("(not asked)");
    if (!QTest::qWaitFor([&] { return pageEvents(QStringLiteral("signal")) > before; }, 10000))
        return QStringLiteral("(no answer)");
    return page.lastResult(QStringLiteral("signal"));
}

void TestTvSignal::lostSignalShowsNoSignalUntilPicturesReturn()
{
    TvChannel channel(Qt::red, 440);
    QVERIFY(channel.start());
    const TvPage page(m_run->server());
    QVERIFY(page.scriptJoin(QStringLiteral("tv-signal"), channel.streamUrl()));
    m_run->server().onNextLoad(QStringLiteral("/wdp"),
                               QStringLiteral("location.href = '/player?remote=1&cname=demo1';"));
    QVERIFY(m_run->client().startClient());
    QTRY_COMPARE_WITH_TIMEOUT(pageEvents(QStringLiteral("plugin:didStartVideo")), 1, 30000);
    QCOMPARE(pageEvents(QStringLiteral("plugin:didStartBuffering")), 1);
    QCOMPARE(signalNote(), QStringLiteral("\"\""));

    channel.kill();
    QTRY_COMPARE_WITH_TIMEOUT(pageEvents(QStringLiteral("plugin:didStartBuffering")), 2, 15000);
    QCOMPARE(signalNote(), QStringLiteral("\"No signal\""));
    const int waiting = pageEvents(QStringLiteral("plugin:didBuffer"));
    QTRY_VERIFY_WITH_TIMEOUT(pageEvents(QStringLiteral("plugin:didBuffer")) > waiting, 5000);
    QCOMPARE(pageEvents(QStringLiteral("plugin:didFinishBuffering")), 1);
    QCOMPARE(pageEvents(QStringLiteral("plugin:didStopVideo")), 0);

    QVERIFY(channel.start());
    QTRY_COMPARE_WITH_TIMEOUT(pageEvents(QStringLiteral("plugin:didFinishBuffering")), 2, 20000);
    QCOMPARE(signalNote(), QStringLiteral("\"\""));
    // The player stayed shown: no second start of the session.
    QCOMPARE(pageEvents(QStringLiteral("plugin:didStartVideo")), 1);
    QCOMPARE(page.sessionLines(QStringLiteral("start")).size(), 1);
    QCOMPARE(page.sessionLines(QStringLiteral("quit")).size(), 0);
}

TELORA_TEST_MAIN(TestTvSignal)
#include "tst_tvsignal.moc"
