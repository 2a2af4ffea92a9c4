// The player library on impaired networks: channels that ffmpeg sends to 127.0.0.1 through a
// loopback relay that loses, delays and reorders datagrams or stops passing them for a while,
// and channels in RTP packets.
#include "DatagramRelay.h"
#include "PlayerProbe.h"
#include "TestChannel.h"
#include "TestIsolation.h"
#include "WavRecording.h"
#include "player.h"

#include <QtTest>

#include <future>

namespace {
constexpr int StreamTimeoutMs = 20000;
// Loudness of a 10 ms window that counts as heard; the test tone peaks at about 4000.
constexpr int HeardPeak = 1000;

playerHandle openStream(const char *scheme, quint16 port)
{
    return playerOpen(
        QStringLiteral("%1://@127.0.0.1:%2").arg(scheme).arg(port).toLatin1().constData());
}

void startPlaying(playerHandle handle, const PlayerCallbacks &callbacks)
{
    playerSetCallbacks(handle, &callbacks);
    playerAudioVolume(handle, 100);
    QCOMPARE(playerStartBuffering(handle), 0);
    QCOMPARE(playerStart(handle), 0);
}

bool closeWithin(playerHandle handle, int seconds)
{
    playerStop(handle);
    auto closing = std::async(std::launch::async, [handle] { playerClose(handle); });
    return closing.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready;
}

// True once a picture comes within `ms` milliseconds. (A picture is handed out once: this
// cannot be a QTRY expression, which is evaluated again.)
bool pictureComes(playerHandle handle, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        videoFrame frame = nullptr;
        int width = 0, height = 0;
        if (playerVideoPop(handle, &frame, &width, &height) == 0 && frame)
            return true;
        QTest::qWait(10);
    }
    return false;
}

// The tone of most of the stretch: the median of its tenths of a second (a damaged frame may
// leave a click).
double medianTone(const std::vector<std::int16_t> &samples, unsigned sampleRate)
{
    const std::size_t tenth = sampleRate / 10;
    std::vector<double> tones;
    for (std::size_t at = 0; at + tenth <= samples.size(); at += tenth)
        tones.push_back(toneFrequency(std::vector<std::int16_t>(samples.begin() + long(at),
                                                                samples.begin() + long(at + tenth)),
                                      sampleRate));
    if (tones.empty())
        return 0.0;
    std::nth_element(tones.begin(), tones.begin() + long(tones.size() / 2), tones.end());
    return tones[tones.size() / 2];
}

// The longest silence, in milliseconds, between the first and the last sound heard.
int longestSilenceMs(const std::vector<std::int16_t> &samples, unsigned sampleRate)
{
    const std::size_t window = sampleRate / 100;
    std::vector<bool> heard;
    for (std::size_t at = 0; at + window <= samples.size(); at += window) {
        int peak = 0;
        for (std::size_t i = at; i < at + window; ++i)
            peak = std::max(peak, std::abs(int(samples[i])));
        heard.push_back(peak > HeardPeak);
    }
    const auto first = std::find(heard.begin(), heard.end(), true);
    const auto last = std::find(heard.rbegin(), heard.rend(), true).base();
    int longest = 0, current = 0;
    for (auto it = first; it < last; ++it) {
        current = *it ? 0 : current + 1;
        longest = std::max(longest, current);
    }
    return longest * 10;
}
} // namespace

class tst_PlayerNetwork : public QObject
{
    Q_OBJECT

private slots:
    void reorderedDatagramsKeepTheSampleRate_data();
    void reorderedDatagramsKeepTheSampleRate();
    void lostDatagramsCostOnlyTheirOwnSound();
    void lostSignalIsABufferingRound();
    void playsRtp();
};

void tst_PlayerNetwork::reorderedDatagramsKeepTheSampleRate_data()
{
    QTest::addColumn<bool>("rtp");
    QTest::addColumn<int>("minDelayMs");
    QTest::addColumn<int>("maxDelayMs");
    QTest::addColumn<bool>("keepOrder");
    QTest::addColumn<double>("loss");
    // Bare datagrams carry no sequence numbers: reordered, the transport packets are put
    // together in the wrong order and the sound comes out damaged, though at its rate. RTP
    // packets are put back in order.
    QTest::addColumn<bool>("soundIntact");
    QTest::newRow("each datagram delayed 20-50 ms") << false << 20 << 50 << false << 0.0 << false;
    QTest::newRow("RTP, each packet delayed 20-50 ms") << true << 20 << 50 << false << 0.0 << true;
    QTest::newRow("jitter 20-80 ms, order kept") << false << 20 << 80 << true << 0.0 << true;
    QTest::newRow("5 % lost") << false << 0 << 0 << false << 0.05 << true;
}

// Reordered, jittered or lost datagrams leave the sound's time stamps uneven: the output stays
// at the stream's own rate all the same, the one it was opened with, and the sound plays.
void tst_PlayerNetwork::reorderedDatagramsKeepTheSampleRate()
{
    QFETCH(bool, rtp);
    QFETCH(int, minDelayMs);
    QFETCH(int, maxDelayMs);
    QFETCH(bool, keepOrder);
    QFETCH(double, loss);
    QFETCH(bool, soundIntact);
    const quint16 port = TestChannel::freePort();
    PlayerProbe probe;
    playerHandle handle = openStream(rtp ? "rtp" : "udp", port);
    QVERIFY(handle);
    startPlaying(handle, probe.callbacks());
    DatagramRelay relay;
    DatagramRelay::Impairment impairment;
    impairment.minDelayMs = minDelayMs;
    impairment.maxDelayMs = maxDelayMs;
    impairment.keepOrder = keepOrder;
    impairment.loss = loss;
    QVERIFY(relay.start(port, impairment));
    TestChannelFormat format;
    format.broadcast = true;
    format.rtp = rtp;
    format.size = QSize(720, 576);
    format.toneHz = 1000;
    TestChannel channel;
    QVERIFY(channel.start(relay.port(), format));

    QTRY_VERIFY_WITH_TIMEOUT(!probe.openedOutputs().isEmpty(), StreamTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(probe.renderedBlocks() > 12 * 48000 / 512, StreamTimeoutMs * 2);
    for (const PlayerProbe::OutputFormat &output : probe.openedOutputs())
        QCOMPARE(output.sampleRate, 48000u);
    // A quarter of a second at least without a gap.
    const std::vector<std::int16_t> run = probe.longestRun();
    QVERIFY2(run.size() > 12000, qPrintable(QString::number(run.size())));
    if (soundIntact) {
        const double hz = medianTone(run, 48000);
        QVERIFY2(qAbs(hz - format.toneHz) < format.toneHz * 0.03, qPrintable(QString::number(hz)));
    }
    QVERIFY(closeWithin(handle, 10));
}

// At 1 % of the datagrams lost, each loss costs the sound it carried, a few tens of
// milliseconds, and no more: the sound around it is neither thrown away nor made to wait.
void tst_PlayerNetwork::lostDatagramsCostOnlyTheirOwnSound()
{
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("sound.wav"));
    qputenv("TELORA_AUDIO_DEVICE", "wav:" + wav.toLocal8Bit());
    const quint16 port = TestChannel::freePort();
    WavRecording recording;
    playerHandle handle = openStream("udp", port);
    QVERIFY(handle);
    startPlaying(handle, recording.callbacks());
    DatagramRelay relay;
    DatagramRelay::Impairment impairment;
    impairment.loss = 0.01;
    QVERIFY(relay.start(port, impairment));
    TestChannelFormat format;
    format.broadcast = true;
    format.size = QSize(720, 576);
    format.toneHz = 1000;
    TestChannel channel;
    QVERIFY(channel.start(relay.port(), format));

    const qint64 seconds = 20LL * 2 * 2 * 48000;
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(wav).size() > 44 + seconds, StreamTimeoutMs * 2);
    QVERIFY(closeWithin(handle, 10));
    qunsetenv("TELORA_AUDIO_DEVICE");
    unsigned rate = 0;
    const std::vector<std::int16_t> samples = WavRecording::firstChannel(wav, &rate);
    QCOMPARE(rate, 48000u);
    const int silence = longestSilenceMs(samples, rate);
    QVERIFY2(silence <= 350, qPrintable(QStringLiteral("silence of %1 ms").arg(silence)));
}

// The stream stops for five seconds: the consumer hears a buffering round that begins while
// nothing comes and ends when pictures come again.
void tst_PlayerNetwork::lostSignalIsABufferingRound()
{
    const quint16 port = TestChannel::freePort();
    PlayerProbe probe;
    playerHandle handle = openStream("udp", port);
    QVERIFY(handle);
    startPlaying(handle, probe.callbacks());
    DatagramRelay relay;
    QVERIFY(relay.start(port, DatagramRelay::Impairment()));
    TestChannel channel;
    QVERIFY(channel.start(relay.port(), TestChannelFormat()));
    QVERIFY(pictureComes(handle, StreamTimeoutMs));
    QTest::qWait(1000);
    const int before = probe.statuses().size();
    QCOMPARE(probe.statuses().last().code, int(PLAYER_STATUS_BUFFERING_DONE));

    relay.setPassing(false);
    QTest::qWait(5000);
    const QVector<PlayerProbe::Status> lost = probe.statuses().mid(before);
    QVERIFY2(lost.size() >= 2, "the page hears that it waits, more than once");
    for (const PlayerProbe::Status &status : lost)
        QCOMPARE(status.code, int(PLAYER_STATUS_BUFFERING));

    relay.setPassing(true);
    QTRY_COMPARE_WITH_TIMEOUT(probe.statuses().last().code, int(PLAYER_STATUS_BUFFERING_DONE),
                              StreamTimeoutMs);
    QVERIFY(pictureComes(handle, 1000));
    int rounds = 0;
    for (const PlayerProbe::Status &status : probe.statuses())
        rounds += status.code == PLAYER_STATUS_BUFFERING_DONE;
    QCOMPARE(rounds, 2);
    QVERIFY(closeWithin(handle, 10));
}

// MPEG-TS in RTP packets, as IPTV head-ends send it, plays with picture and sound.
void tst_PlayerNetwork::playsRtp()
{
    const quint16 port = TestChannel::freePort();
    PlayerProbe probe;
    playerHandle handle = openStream("rtp", port);
    QVERIFY(handle);
    startPlaying(handle, probe.callbacks());
    TestChannelFormat format;
    format.rtp = true;
    format.toneHz = 660;
    TestChannel channel;
    QVERIFY(channel.start(port, format));
    QVERIFY(pictureComes(handle, StreamTimeoutMs));
    QTRY_VERIFY_WITH_TIMEOUT(probe.longestRun().size() > 24000, StreamTimeoutMs);
    // The first sound of a stream may start late in the run, after some silence.
    const double hz = medianTone(probe.longestRun(), probe.openedOutputs().last().sampleRate);
    QVERIFY2(qAbs(hz - format.toneHz) < format.toneHz * 0.03, qPrintable(QString::number(hz)));
    QVERIFY(closeWithin(handle, 10));
}

TELORA_TEST_MAIN(tst_PlayerNetwork)
#include "tst_playernetwork.moc"
