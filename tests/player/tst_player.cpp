// The player library through its C functions, as the plug-in uses it, with live test
// channels that ffmpeg sends to 127.0.0.1.
#include "PictureReader.h"
#include "PlayerProbe.h"
#include "TestChannel.h"
#include "TestIsolation.h"
#include "WavRecording.h"
#include "player.h"

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include <sched.h>

Q_DECLARE_METATYPE(PlayerProbe::InPictureCallback)

namespace {
constexpr int StreamTimeoutMs = 20000;

// While it lives, this thread and the threads and processes it starts run on one processor,
// as on a small machine, where libVLC's threads take their turns in another order.
class OneProcessor
{
public:
    OneProcessor()
    {
        sched_getaffinity(0, sizeof(m_saved), &m_saved);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        sched_setaffinity(0, sizeof(one), &one);
    }
    ~OneProcessor() { sched_setaffinity(0, sizeof(m_saved), &m_saved); }
    OneProcessor(const OneProcessor &) = delete;
    OneProcessor &operator=(const OneProcessor &) = delete;

private:
    cpu_set_t m_saved;
};

struct Picture
{
    int width = 0;
    int height = 0;
    float pixelAspect = 0.0f;
    QByteArray rgba; // rows without padding
};

playerHandle openStream(quint16 port)
{
    return playerOpen(QStringLiteral("udp://@127.0.0.1:%1").arg(port).toLatin1().constData());
}

void startPlaying(playerHandle handle, PlayerProbe &probe)
{
    const PlayerCallbacks callbacks = probe.callbacks();
    playerSetCallbacks(handle, &callbacks);
    probe.closeAtEnd(handle);
    playerAudioVolume(handle, 100);
    QCOMPARE(playerStartBuffering(handle), 0);
    QCOMPARE(playerStart(handle), 0);
}

// Pops a frame if one is due and reads it in place through its layout, as the plug-in does;
// the layout has to agree with the size playerVideoPop gave.
bool popPicture(playerHandle handle, Picture *picture)
{
    videoFrame frame = nullptr;
    int width = 0, height = 0;
    if (playerVideoPop(handle, &frame, &width, &height) != 0 || !frame)
        return false;
    PlayerPictureLayout layout{};
    if (playerVideoLayout(frame, &layout) != PLAYER_OK || layout.width != width ||
        layout.height != height)
        return false;
    picture->width = width;
    picture->height = height;
    picture->pixelAspect = layout.pixelAspect;
    picture->rgba = PictureReader::toRgba(layout);
    return !picture->rgba.isEmpty();
}

// Polls as the video view does until a picture that `accept` takes arrives. (A frame is
// handed out once, so this cannot be a QTRY expression, which is evaluated again.)
template <typename Accept> bool waitForPicture(playerHandle handle, Picture *picture, Accept accept)
{
    QDeadlineTimer deadline(StreamTimeoutMs);
    while (!deadline.hasExpired()) {
        if (popPicture(handle, picture) && accept(*picture))
            return true;
        QTest::qWait(10);
    }
    return false;
}

bool waitForPicture(playerHandle handle, Picture *picture)
{
    return waitForPicture(handle, picture, [](const Picture &) { return true; });
}

// True once no picture has come for quietMs; pictures still decoded from what was received
// before may come first.
bool picturesStopFor(playerHandle handle, int quietMs)
{
    QDeadlineTimer deadline(StreamTimeoutMs);
    QElapsedTimer quiet;
    quiet.start();
    Picture picture;
    while (!deadline.hasExpired()) {
        if (popPicture(handle, &picture))
            quiet.restart();
        else if (quiet.elapsed() >= quietMs)
            return true;
        QTest::qWait(10);
    }
    return false;
}

QRgb pixelAt(const Picture &picture, int x, int y)
{
    const auto *p =
        reinterpret_cast<const uchar *>(picture.rgba.constData()) + (y * picture.width + x) * 4;
    return qRgba(p[0], p[1], p[2], p[3]);
}

bool fullyOpaque(const Picture &picture)
{
    for (int i = 3; i < picture.rgba.size(); i += 4) {
        if (uchar(picture.rgba[i]) != 255)
            return false;
    }
    return true;
}

// Waits on the calling (library) thread until `flag` is set; false after ten seconds.
bool waitOnThisThread(const std::atomic<bool> &flag)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!flag) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Closes on another thread so that a hang fails the test instead of stalling it.
bool closeWithin(playerHandle handle, PlayerProbe &probe, int seconds)
{
    auto closing = std::async(std::launch::async, [handle, &probe] {
        playerClose(handle);
        probe.markClosed();
    });
    return closing.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready;
}

// Closes within ten seconds; then no callback comes (for a fifth of a second) and no output is
// left open.
bool closesQuietly(playerHandle handle, PlayerProbe &probe)
{
    if (!closeWithin(handle, probe, 10))
        return false;
    QTest::qWait(200);
    return probe.callsAfterClose() == 0 && probe.openOutputs() == 0;
}
} // namespace

class tst_Player : public QObject
{
    Q_OBJECT

private slots:
    void playsPictureAndSound_data();
    void playsPictureAndSound();
    void refusesAddressesThatAreNotStreams_data();
    void refusesAddressesThatAreNotStreams();
    void silentPortNeitherPlaysNorHangs();
    void stopHoldsPicturesAndSoundUntilStart();
    void streamEndingMidPlayGoesQuiet();
    void formatChangeMidStreamReopensTheOutput_data();
    void formatChangeMidStreamReopensTheOutput();
    void pauseOfTenSecondsIsNoFailure();
    void playsEveryChannelInItsPlace_data();
    void playsEveryChannelInItsPlace();
    void callbacksMayCallThePlayer();
    void callbacksHoldNoLockOfTheLibrary();
    void closeWaitsForACallbackInProgress();
    void reportsStreamsThatCannotBeOpened_data();
    void reportsStreamsThatCannotBeOpened();
    void pictureNotificationMayStopButNotCloseItsPlayer_data();
    void pictureNotificationMayStopButNotCloseItsPlayer();
};

void tst_Player::playsPictureAndSound_data()
{
    QTest::addColumn<TestChannelFormat>("format");

    TestChannelFormat stereo;
    QTest::newRow("stereo 48 kHz, square pixels") << stereo;

    TestChannelFormat mono;
    mono.size = QSize(176, 144);
    mono.sampleAspect = 2;
    mono.sampleRate = 44100;
    mono.channels = 1;
    mono.toneHz = 1000;
    QTest::newRow("mono 44.1 kHz, wide pixels") << mono;

    TestChannelFormat noAudio;
    noAudio.withAudio = false;
    QTest::newRow("picture without sound") << noAudio;

    TestChannelFormat noVideo;
    noVideo.withVideo = false;
    noVideo.toneHz = 660;
    QTest::newRow("sound without picture") << noVideo;
}

void tst_Player::playsPictureAndSound()
{
    QFETCH(TestChannelFormat, format);
    const quint16 port = TestChannel::freePort();
    PlayerProbe probe;
    playerHandle handle = openStream(port);
    QVERIFY(handle);
    startPlaying(handle, probe);
    TestChannel channel;
    QVERIFY(channel.start(port, format));

    // Buffering rounds: progress first, then its end.
    QTRY_VERIFY_WITH_TIMEOUT(!probe.statuses().isEmpty() &&
                                 probe.statuses().last().code == PLAYER_STATUS_BUFFERING_DONE,
                             StreamTimeoutMs);
    QCOMPARE(probe.statuses().first().code, int(PLAYER_STATUS_BUFFERING));

    if (format.withVideo) {
        Picture first;
        QVERIFY(waitForPicture(handle, &first));
        QVERIFY(probe.picturesAnnounced() > 0);
        QCOMPARE(QSize(first.width, first.height), format.size);
        QCOMPARE(first.pixelAspect, float(format.sampleAspect));
        QVERIFY(fullyOpaque(first));
        const QRgb corner = pixelAt(first, 8, 8);
        QVERIFY2(qRed(corner) > 200 && qGreen(corner) < 60 && qBlue(corner) < 60,
                 qPrintable(QString::number(corner, 16)));
        // The picture moves on; a frame is handed out once only.
        Picture later;
        QVERIFY(
            waitForPicture(handle, &later, [&](const Picture &p) { return p.rgba != first.rgba; }));
        videoFrame again = nullptr;
        int width = 0, height = 0;
        QCOMPARE(playerVideoPop(handle, &again, &width, &height), 0);
        QVERIFY(!again);
    }

    if (format.withAudio) {
        QTRY_COMPARE_WITH_TIMEOUT(probe.openedOutputs().size(), 1, StreamTimeoutMs);
        const PlayerProbe::OutputFormat output = probe.openedOutputs().first();
        QCOMPARE(output.sampleRate, unsigned(format.sampleRate));
        // libVLC may play mono as stereo; the tone below shows that the layout announced
        // is the one delivered.
        QVERIFY(output.channels == unsigned(format.channels) || output.channels == 2);
        QTRY_VERIFY_WITH_TIMEOUT(probe.longestRun().size() > output.sampleRate / 2,
                                 StreamTimeoutMs);
        const double hz = toneFrequency(probe.longestRun(), output.sampleRate);
        QVERIFY2(qAbs(hz - format.toneHz) < format.toneHz * 0.03, qPrintable(QString::number(hz)));

        playerAudioVolume(handle, 0);
        const int mutedFrom = probe.renderedBlocks() + 1;
        QTRY_VERIFY_WITH_TIMEOUT(probe.renderedBlocks() > mutedFrom + 10, StreamTimeoutMs);
        QVERIFY(probe.longestRun(mutedFrom).size() > 0);
        for (std::int16_t sample : probe.longestRun(mutedFrom))
            QCOMPARE(sample, std::int16_t(0));
    } else {
        QTest::qWait(500); // sound would have come with the pictures
        QVERIFY(probe.openedOutputs().isEmpty());
    }

    QVERIFY(closeWithin(handle, probe, 10));
    QCOMPARE(probe.openOutputs(), 0);
    QTest::qWait(200);
    QCOMPARE(probe.callsAfterClose(), 0);
}

void tst_Player::refusesAddressesThatAreNotStreams_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("web address") << QByteArray("http://127.0.0.1/stream.ts");
    QTest::newRow("unicast form") << QByteArray("udp://127.0.0.1:5004");
    QTest::newRow("control characters") << QByteArray("udp://@127.0.0.1:5004\n:sout=#file");
    // Port 0 would be any free port, where no stream can arrive.
    QTest::newRow("port 0") << QByteArray("udp://@127.0.0.1:0");
    QTest::newRow("port 70000") << QByteArray("udp://@127.0.0.1:70000");
    QTest::newRow("port -1") << QByteArray("udp://@127.0.0.1:-1");
    QTest::newRow("port not a number") << QByteArray("udp://@127.0.0.1:50x4");
    QTest::newRow("IPv6 group, port 0") << QByteArray("udp://@[ff15::1]:0");
}

void tst_Player::refusesAddressesThatAreNotStreams()
{
    QFETCH(QByteArray, url);
    QVERIFY(!playerOpen(url.constData()));
    QVERIFY(!playerOpen(nullptr));
    // Calls with a null handle fail cleanly.
    QVERIFY(playerStart(nullptr) != 0);
    videoFrame frame = reinterpret_cast<videoFrame>(1);
    QVERIFY(playerVideoPop(nullptr, &frame, nullptr, nullptr) != 0);
    QVERIFY(!frame);
    QCOMPARE(playerClose(nullptr), int(PLAYER_FAILED));
}

void tst_Player::silentPortNeitherPlaysNorHangs()
{
    PlayerProbe probe;
    playerHandle handle = openStream(TestChannel::freePort());
    QVERIFY(handle);
    startPlaying(handle, probe);
    QTest::qWait(1500); // nothing is sent: nothing may come
    Picture picture;
    QVERIFY(!popPicture(handle, &picture));
    QVERIFY(probe.openedOutputs().isEmpty());
    // A stream that has not begun yet has not failed.
    QVERIFY(!probe.hasStatus(PLAYER_STATUS_STREAM_FAILED));
    QVERIFY(closeWithin(handle, probe, 10));
    QTest::qWait(200);
    QCOMPARE(probe.callsAfterClose(), 0);
}

void tst_Player::stopHoldsPicturesAndSoundUntilStart()
{
    const quint16 port = TestChannel::freePort();
    PlayerProbe probe;
    playerHandle handle = openStream(port);
    QVERIFY(handle);
    startPlaying(handle, probe);
    TestChannel channel;
    QVERIFY(channel.start(port, TestChannelFormat()));
    Picture picture;
    QVERIFY(waitForPicture(handle, &picture));
    QTRY_COMPARE_WITH_TIMEOUT(probe.openedOutputs().size(), 1, StreamTimeoutMs);

    QCOMPARE(playerStop(handle), 0);
    const int stoppedFrom = probe.renderedBlocks() + 1;
    QTRY_VERIFY_WITH_TIMEOUT(probe.renderedBlocks() > stoppedFrom + 20, StreamTimeoutMs);
    QVERIFY(!popPicture(handle, &picture));
    QCOMPARE(probe.longestRun(stoppedFrom).size(), std::size_t(0));

    QCOMPARE(playerStart(handle), 0);
    QVERIFY(waitForPicture(handle, &picture));
    QTRY_VERIFY_WITH_TIMEOUT(probe.longestRun(stoppedFrom).size() > 4800, StreamTimeoutMs);

    QCOMPARE(playerStop(handle), 0);
    QVERIFY(closeWithin(handle, probe, 10));
    QCOMPARE(probe.openOutputs(), 0);
}

void tst_Player::streamEndingMidPlayGoesQuiet()
{
    const quint16 port = TestChannel::freePort();
    PlayerProbe probe;
    playerHandle handle = openStream(port);
    QVERIFY(handle);
    startPlaying(handle, probe);
    TestChannel channel;
    QVERIFY(channel.start(port, TestChannelFormat()));
    Picture picture;
    QVERIFY(waitForPicture(handle, &picture));
    QTRY_VERIFY_WITH_TIMEOUT(probe.longestRun().size() > 4800, StreamTimeoutMs);

    channel.stop();
    // The sound runs dry into silence and the pictures stop; nothing breaks.
    QTRY_VERIFY_WITH_TIMEOUT(probe.lastBlockSilent(), StreamTimeoutMs);
    QVERIFY(picturesStopFor(handle, 1000));

    QVERIFY(closeWithin(handle, probe, 10));
    QCOMPARE(probe.openOutputs(), 0);
    QTest::qWait(200);
    QCOMPARE(probe.callsAfterClose(), 0);
}

void tst_Player::formatChangeMidStreamReopensTheOutput_data()
{
    QTest::addColumn<bool>("oneProcessor");
    QTest::newRow("all processors") << false;
    QTest::newRow("one processor") << true;
}

void tst_Player::formatChangeMidStreamReopensTheOutput()
{
    QFETCH(bool, oneProcessor);
    std::optional<OneProcessor> pinned;
    if (oneProcessor)
        pinned.emplace();
    const quint16 port = TestChannel::freePort();
    PlayerProbe probe;
    playerHandle handle = openStream(port);
    QVERIFY(handle);
    startPlaying(handle, probe);

    TestChannel first;
    QVERIFY(first.start(port, TestChannelFormat(), 3));
    Picture picture;
    QVERIFY(waitForPicture(handle, &picture));
    QCOMPARE(picture.width, 160);
    QTRY_COMPARE_WITH_TIMEOUT(probe.openedOutputs().size(), 1, StreamTimeoutMs);
    QVERIFY(first.waitForEnd(StreamTimeoutMs));

    TestChannelFormat larger;
    larger.size = QSize(320, 240);
    larger.sampleRate = 44100;
    larger.toneHz = 880;
    TestChannel second;
    QVERIFY(second.start(port, larger));
    QVERIFY(waitForPicture(handle, &picture, [](const Picture &p) { return p.width == 320; }));
    QCOMPARE(picture.height, 240);
    QVERIFY(fullyOpaque(picture));

    // The sound goes on with the new tone, through an output reopened at the new rate; never
    // two outputs at once.
    const int secondFrom = probe.renderedBlocks();
    auto secondTone = [&] {
        const PlayerProbe::OutputFormat output = probe.openedOutputs().last();
        const std::vector<std::int16_t> run =
            probe.longestRun(probe.openedOutputs().size() > 1 ? 0 : secondFrom);
        return run.size() > output.sampleRate / 4 &&
               qAbs(toneFrequency(run, output.sampleRate) - larger.toneHz) < larger.toneHz * 0.03;
    };
    // A quarter of a second of the new tone without a gap: under the sanitizers the converted
    // sound comes in shorter runs.
    QTRY_VERIFY_WITH_TIMEOUT(secondTone(), 2 * StreamTimeoutMs);
    QCOMPARE(probe.openOutputs(), 1);

    QVERIFY(closeWithin(handle, probe, 10));
    QCOMPARE(probe.openOutputs(), 0);
}

// The head-end pauses for ten seconds: the stream has not failed, and it plays on when the
// sender comes back.
void tst_Player::pauseOfTenSecondsIsNoFailure()
{
    const quint16 port = TestChannel::freePort();
    PlayerProbe probe;
    playerHandle handle = openStream(port);
    QVERIFY(handle);
    startPlaying(handle, probe);
    TestChannel first;
    QVERIFY(first.start(port, TestChannelFormat(), 3));
    Picture picture;
    QVERIFY(waitForPicture(handle, &picture));
    QVERIFY(first.waitForEnd(StreamTimeoutMs));

    QVERIFY(picturesStopFor(handle, 1000));
    QTest::qWait(9000);
    QVERIFY(!probe.hasStatus(PLAYER_STATUS_STREAM_FAILED));
    TestChannel second;
    QVERIFY(second.start(port, TestChannelFormat()));
    QVERIFY(waitForPicture(handle, &picture));
    const int resumedFrom = probe.renderedBlocks();
    QTRY_VERIFY_WITH_TIMEOUT(probe.longestRun(resumedFrom).size() > 4800, StreamTimeoutMs);
    QVERIFY(!probe.hasStatus(PLAYER_STATUS_STREAM_FAILED));
    QVERIFY(closesQuietly(handle, probe));
}

void tst_Player::playsEveryChannelInItsPlace_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("sampleRate");
    // (libVLC hands out 3.0 as 2.1 and 6.1 as 7.0, mixing some channels on its own: no rows.)
    QTest::newRow("5 channels") << 5 << 48000;
    QTest::newRow("5.1") << 6 << 48000;
    QTest::newRow("7.1") << 8 << 48000;
    QTest::newRow("stereo 96 kHz") << 2 << 96000;
}

// The stream's channels each carry a tone of their own; the plug-in's output records each of
// them, whole and alone, in a channel of the file (libVLC may put them in another order).
void tst_Player::playsEveryChannelInItsPlace()
{
    QFETCH(int, channels);
    QFETCH(int, sampleRate);
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("sound.wav"));
    qputenv("TELORA_AUDIO_DEVICE", "wav:" + wav.toLocal8Bit());
    const quint16 port = TestChannel::freePort();
    playerHandle handle = openStream(port);
    QVERIFY(handle);
    WavRecording recording;
    const PlayerCallbacks callbacks = recording.callbacks();
    playerSetCallbacks(handle, &callbacks);
    QCOMPARE(playerStartBuffering(handle), 0);
    QCOMPARE(playerStart(handle), 0);
    TestChannelFormat format;
    format.withVideo = false;
    format.channels = channels;
    format.sampleRate = sampleRate;
    format.toneEachChannel = true;
    TestChannel channel;
    QVERIFY(channel.start(port, format));

    // Three seconds recorded: the last one is all stream.
    const qint64 threeSeconds = 3LL * 2 * channels * sampleRate;
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(wav).size() > 44 + threeSeconds, StreamTimeoutMs);
    QCOMPARE(recording.opened.load(), 1);
    QCOMPARE(recording.channels.load(), unsigned(channels));
    playerStop(handle);
    auto closing = std::async(std::launch::async, [handle] { playerClose(handle); });
    QVERIFY(closing.wait_for(std::chrono::seconds(10)) == std::future_status::ready);

    unsigned recordedRate = 0;
    const QVector<std::vector<std::int16_t>> recorded =
        WavRecording::lastSecondByChannel(wav, &recordedRate);
    QCOMPARE(recorded.size(), channels);
    QCOMPARE(recordedRate, unsigned(sampleRate));
    QVector<int> tones;
    for (int i = 0; i < channels; ++i)
        tones << channelToneHz(channels, i);
    for (int i = 0; i < channels; ++i) {
        const double hz = toneFrequency(recorded[i], recordedRate);
        const auto match = std::find_if(tones.begin(), tones.end(),
                                        [hz](int tone) { return qAbs(hz - tone) < tone * 0.03; });
        QVERIFY2(match != tones.end(),
                 qPrintable(QStringLiteral("channel %1: %2 Hz").arg(i).arg(hz)));
        tones.erase(match);
    }
}

// A consumer reacts to an event it does not like from inside the callback: it stops, changes
// the volume, looks for a picture, starts again and even tries to close. The close is refused
// there (the consumer closes from its own thread later), and the player goes on playing.
void tst_Player::callbacksMayCallThePlayer()
{
    const quint16 port = TestChannel::freePort();
    PlayerProbe probe;
    playerHandle handle = openStream(port);
    QVERIFY(handle);
    std::atomic<bool> hookRan{false};
    std::atomic<bool> hookDone{false};
    probe.setStatusHook([&](int) {
        if (hookRan.exchange(true))
            return;
        playerAudioVolume(handle, 80);
        playerStop(handle);
        videoFrame frame = nullptr;
        int width = 0, height = 0;
        playerVideoPop(handle, &frame, &width, &height);
        playerStart(handle);
        playerClose(handle);
        hookDone = true;
    });
    startPlaying(handle, probe);
    TestChannel channel;
    QVERIFY(channel.start(port, TestChannelFormat()));
    QTRY_VERIFY_WITH_TIMEOUT(hookDone, StreamTimeoutMs);

    Picture picture;
    QVERIFY(waitForPicture(handle, &picture));
    QTRY_VERIFY_WITH_TIMEOUT(probe.longestRun().size() > 4800, StreamTimeoutMs);
    QVERIFY(closesQuietly(handle, probe));
}

// A status callback waits for the consumer's other thread, which uses the same player in the
// meantime (as a GUI thread does that the callback hands its event to): the library holds no
// lock while the callback runs, so neither waits for the other.
void tst_Player::callbacksHoldNoLockOfTheLibrary()
{
    const quint16 port = TestChannel::freePort();
    PlayerProbe probe;
    playerHandle handle = openStream(port);
    QVERIFY(handle);
    std::atomic<bool> entered{false};
    std::atomic<bool> otherThreadDone{false};
    std::atomic<int> outcome{0}; // 1: the other thread got through, 2: it did not
    probe.setStatusHook([&](int) {
        if (entered.exchange(true))
            return;
        outcome = waitOnThisThread(otherThreadDone) ? 1 : 2;
    });
    startPlaying(handle, probe);
    TestChannel channel;
    QVERIFY(channel.start(port, TestChannelFormat()));
    QTRY_VERIFY_WITH_TIMEOUT(entered, StreamTimeoutMs);

    const PlayerCallbacks callbacks = probe.callbacks();
    playerSetCallbacks(handle, &callbacks);
    playerAudioVolume(handle, 90);
    playerStop(handle);
    playerStart(handle);
    otherThreadDone = true;
    QTRY_COMPARE_WITH_TIMEOUT(outcome.load(), 1, StreamTimeoutMs);

    QVERIFY(closesQuietly(handle, probe));
}

// playerClose from another thread while a callback runs returns only after the callback has.
void tst_Player::closeWaitsForACallbackInProgress()
{
    PlayerProbe probe;
    // An address that cannot be opened: its failure comes as a status event soon.
    playerHandle handle = playerOpen("udp://@%31%32%37.0.0.1:5004");
    QVERIFY(handle);
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    probe.setStatusHook([&](int code) {
        if (code != PLAYER_STATUS_STREAM_FAILED)
            return;
        entered = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        finished = true;
    });
    startPlaying(handle, probe);
    QTRY_VERIFY_WITH_TIMEOUT(entered, StreamTimeoutMs);
    auto closing = std::async(std::launch::async, [handle, &probe] {
        playerClose(handle);
        probe.markClosed();
    });
    QVERIFY(closing.wait_for(std::chrono::seconds(10)) == std::future_status::ready);
    QVERIFY(finished);
}

void tst_Player::reportsStreamsThatCannotBeOpened_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::newRow("percent-encoded host") << QByteArray("udp://@%31%32%37.0.0.1:5004");
    QTest::newRow("host of 1 MB") << "udp://@" + QByteArray(1 << 20, 'a') + ":5004";
}

// Addresses whose fault only libVLC finds: it logs that it cannot open them, and the consumer
// hears of it once.
void tst_Player::reportsStreamsThatCannotBeOpened()
{
    QFETCH(QByteArray, url);
    PlayerProbe probe;
    playerHandle handle = playerOpen(url.constData());
    QVERIFY(handle);
    startPlaying(handle, probe);
    QTRY_VERIFY_WITH_TIMEOUT(probe.hasStatus(PLAYER_STATUS_STREAM_FAILED), StreamTimeoutMs);
    QTest::qWait(200);
    int failures = 0;
    for (const PlayerProbe::Status &status : probe.statuses())
        failures += status.code == PLAYER_STATUS_STREAM_FAILED;
    QCOMPARE(failures, 1);
    QVERIFY(probe.openedOutputs().isEmpty());
    QVERIFY(closesQuietly(handle, probe));
}

void tst_Player::pictureNotificationMayStopButNotCloseItsPlayer_data()
{
    QTest::addColumn<PlayerProbe::InPictureCallback>("action");
    QTest::addColumn<int>("result");
    QTest::newRow("playerStop") << PlayerProbe::InPictureCallback::Stop << int(PLAYER_OK);
    QTest::newRow("playerClose, refused")
        << PlayerProbe::InPictureCallback::Close << int(PLAYER_REFUSED);
}

// The library holds no lock while the notification runs, so calling back into the player
// neither deadlocks nor waits; closing from there is refused, because playerClose waits for
// the very thread the notification runs on, and the player goes on until it is closed.
void tst_Player::pictureNotificationMayStopButNotCloseItsPlayer()
{
    QFETCH(PlayerProbe::InPictureCallback, action);
    QFETCH(int, result);
    const quint16 port = TestChannel::freePort();
    PlayerProbe probe;
    playerHandle handle = openStream(port);
    QVERIFY(handle);
    probe.actInPictureCallback(handle, action);
    startPlaying(handle, probe);
    TestChannel channel;
    QVERIFY(channel.start(port, TestChannelFormat()));
    QTRY_COMPARE_WITH_TIMEOUT(probe.actionsReturned(), 1, StreamTimeoutMs);
    QCOMPARE(playerResultString(probe.actionResult()), playerResultString(result));
    Picture picture;
    if (action == PlayerProbe::InPictureCallback::Stop) {
        // Stopped: nothing is announced or handed out any more until playerStart.
        QVERIFY(picturesStopFor(handle, 1000));
        QCOMPARE(probe.picturesAnnouncedAfterAction(), 0);
        QCOMPARE(playerStart(handle), 0);
    }
    QTRY_VERIFY_WITH_TIMEOUT(probe.picturesAnnouncedAfterAction() > 5, StreamTimeoutMs);
    QVERIFY(waitForPicture(handle, &picture));
    QVERIFY(closesQuietly(handle, probe));
}

TELORA_TEST_MAIN(tst_Player)
#include "tst_player.moc"
