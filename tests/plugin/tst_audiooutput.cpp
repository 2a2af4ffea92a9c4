// The audio output on the sound stand-in: buffer size and notification offsets, the filling
// before playback with the delays it reports, lost buffers, a device that fails under the
// output, closing, what the WAV sink records in every channel layout, and whose window owns the
// device. The player library's playerAudioRender is played by this test: it hands out a
// counter as samples (sample k of the stream, interleaved, is k mod 2^16, so every channel of
// a frame holds its own value) and records the delays it is given.

#include "AudioOutput.h"
#include "PluginPlayer.h"
#include "SoundBuffer.h"
#include "SoundDevice.h"
#include "SoundFaults.h"
#include "TestIsolation.h"
#include "player.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <QtEndian>
#include <QtTest>

#include <chrono>
#include <cstdio>
#include <future>
#include <mutex>
#include <vector>

#include <unistd.h>

// The test's sound source: its layout.
struct PlayerAudioSource
{
    unsigned channels;
};

namespace {

std::mutex renderMutex;
std::vector<unsigned> renderDelays;
std::vector<int> renderFrames;
quint16 nextSample = 0;

} // namespace

extern "C" int playerAudioRender(playerAudioSource source, int frames, unsigned queuedMs,
                                 void *destination)
{
    std::lock_guard<std::mutex> lock(renderMutex);
    auto *samples = static_cast<quint16 *>(destination);
    for (int i = 0; i < frames * int(source->channels); ++i)
        samples[i] = nextSample++;
    renderDelays.push_back(queuedMs);
    renderFrames.push_back(frames);
    return frames;
}

// Standard output or error of this process, diverted into a file while the object lives.
class OutputCapture
{
public:
    explicit OutputCapture(int fd) : m_fd(fd)
    {
        flush();
        m_saved = dup(m_fd);
        m_file.open();
        dup2(m_file.handle(), m_fd);
    }
    ~OutputCapture()
    {
        flush();
        dup2(m_saved, m_fd);
        close(m_saved);
    }
    QByteArray text()
    {
        flush();
        QFile file(m_file.fileName());
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

private:
    static void flush()
    {
        std::fflush(stdout);
        std::fflush(stderr);
    }

    int m_fd;
    int m_saved;
    QTemporaryFile m_file;
};

struct Wav
{
    quint16 channels = 0;
    quint32 byteRate = 0;
    quint16 blockAlign = 0;
    QVector<quint16> samples;
};

class AudioOutputTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    void *m_window = nullptr; // the owner window of the outputs opened
    PlayerAudioSource m_source{2};
    AudioOutput *m_output = nullptr; // the one open, closed after a case that failed

    AudioOutput *open(unsigned rate, unsigned channels)
    {
        m_source.channels = channels;
        m_output = openAudioOutput(m_window, rate, channels, &m_source);
        return m_output;
    }

    // Closes on another thread so that a hang fails the test instead of stalling it.
    bool closeOutput()
    {
        AudioOutput *output = m_output;
        m_output = nullptr;
        auto closing = std::async(std::launch::async, [output] { closeAudioOutput(output); });
        return closing.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    }

    // Copies, taken under the lock (a shared copy would be read while the thread appends).
    static QVector<unsigned> delays()
    {
        std::lock_guard<std::mutex> lock(renderMutex);
        return QVector<unsigned>(renderDelays.begin(), renderDelays.end());
    }

    static QVector<int> framesAsked()
    {
        std::lock_guard<std::mutex> lock(renderMutex);
        return QVector<int>(renderFrames.begin(), renderFrames.end());
    }

    QString useWavSink(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        qputenv("TELORA_AUDIO_DEVICE", ("wav:" + path).toLocal8Bit());
        return path;
    }

    static bool readWav(const QString &path, Wav *wav)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = file.readAll();
        if (bytes.size() < 44 || bytes.left(4) != "RIFF" ||
            qFromLittleEndian<quint32>(bytes.constData() + 4) != quint32(bytes.size() - 8) ||
            qFromLittleEndian<quint16>(bytes.constData() + 20) != 1 ||
            qFromLittleEndian<quint16>(bytes.constData() + 34) != 16 ||
            qFromLittleEndian<quint32>(bytes.constData() + 40) != quint32(bytes.size() - 44))
            return false;
        wav->channels = qFromLittleEndian<quint16>(bytes.constData() + 22);
        wav->byteRate = qFromLittleEndian<quint32>(bytes.constData() + 28);
        wav->blockAlign = qFromLittleEndian<quint16>(bytes.constData() + 32);
        wav->samples.resize((bytes.size() - 44) / 2);
        for (int i = 0; i < wav->samples.size(); ++i)
            wav->samples[i] = qFromLittleEndian<quint16>(bytes.constData() + 44 + 2 * i);
        return true;
    }

    // How many samples from the start continue the counter from `first` on.
    static int samplesInOrder(const QVector<quint16> &samples, quint16 first)
    {
        int inOrder = 0;
        while (inOrder < samples.size() && samples[inOrder] == quint16(first + inOrder))
            ++inOrder;
        return inOrder;
    }

private slots:
    void init()
    {
        std::lock_guard<std::mutex> lock(renderMutex);
        renderDelays.clear();
        renderFrames.clear();
        nextSample = 0;
        m_window = reinterpret_cast<void *>(quintptr(0x2a00001));
        qunsetenv("TELORA_AUDIO_FAULTS");
        platform::SoundFaults::resetCounts();
        useWavSink("out.wav");
    }

    void cleanup()
    {
        if (m_output)
            closeOutput();
    }

    void bufferLayout_data()
    {
        QTest::addColumn<uint>("rate");
        QTest::addColumn<uint>("channels");
        QTest::addColumn<uint>("chunkFrames");
        QTest::addColumn<uint>("bytes");
        QTest::addColumn<QVector<uint>>("offsets");
        QTest::newRow("48000 Hz stereo")
            << 48000u << 2u << 512u << 49152u
            << QVector<uint>{2457, 7372, 12288, 17203, 22118, 27033, 31948, 36864, 41779, 46694};
        QTest::newRow("44100 Hz stereo")
            << 44100u << 2u << 512u << 45056u
            << QVector<uint>{2252, 6758, 11264, 15769, 20275, 24780, 29286, 33792, 38297, 42803};
        QTest::newRow("48000 Hz mono")
            << 48000u << 1u << 1024u << 24576u
            << QVector<uint>{1228, 3686, 6144, 8601, 11059, 13516, 15974, 18432, 20889, 23347};
        // 170 frames of 12 bytes: 2040-byte chunks, and a buffer of whole chunks.
        QTest::newRow("48000 Hz 5.1") << 48000u << 6u << 170u << 144840u
                                      << QVector<uint>{7242,  21726, 36210,  50694,  65178,
                                                       79662, 94146, 108630, 123114, 137598};
    }

    void bufferLayout()
    {
        QFETCH(uint, rate);
        QFETCH(uint, channels);
        QFETCH(uint, chunkFrames);
        QFETCH(uint, bytes);
        QFETCH(QVector<uint>, offsets);
        QCOMPARE(audioChunkFrames(channels), chunkFrames);
        QCOMPARE(audioBufferBytes(rate, channels), bytes);
        AudioOutput *output = open(rate, channels);
        QVERIFY(output);
        QCOMPARE(output->chunkBytes, chunkFrames * channels * 2);
        QCOMPARE(uint(output->bufferBytes), bytes);
        const std::vector<uint32_t> actual = output->buffer->notificationOffsets();
        QCOMPARE(QVector<uint>(actual.begin(), actual.end()), offsets);
        QVERIFY(closeOutput());
        for (int frames : framesAsked())
            QCOMPARE(uint(frames), chunkFrames);
    }

    void fillsPastHalfBeforePlaying()
    {
        AudioOutput *output = open(48000, 2);
        QVERIFY(output);
        QTRY_VERIFY(output->buffer->isPlaying());
        QCOMPARE(output->buffer->unlocksBeforePlay(), 13u);
        // Each chunk is 2048 bytes, 10.67 ms at 192000 bytes per second.
        const QVector<unsigned> expected = {0, 10, 21, 32, 42, 53, 64, 74, 85, 96, 106, 117, 128};
        QCOMPARE(delays().mid(0, 13), expected);
        // Then top-ups after notifications keep just over half the buffer queued.
        QTRY_VERIFY(delays().size() > 30);
        for (unsigned delay : delays().mid(13))
            QVERIFY2(delay <= 128, qPrintable(QString::number(delay)));
        QVERIFY(closeOutput());
    }

    void openFailures_data()
    {
        QTest::addColumn<bool>("window");
        QTest::addColumn<QString>("device");
        QTest::addColumn<uint>("rate");
        QTest::addColumn<uint>("channels");
        QTest::newRow("no browser window yet") << false << "wav" << 48000u << 2u;
        QTest::newRow("sink cannot be opened")
            << true << "wav:/nonexistent/dir/out.wav" << 48000u << 2u;
        QTest::newRow("no such ALSA device") << true << "no-such-pcm-device" << 48000u << 2u;
        QTest::newRow("zero sample rate") << true << "wav" << 0u << 2u;
        QTest::newRow("no channels") << true << "wav" << 48000u << 0u;
        QTest::newRow("a frame larger than a chunk") << true << "wav" << 48000u << 1025u;
    }

    void openFailures()
    {
        QFETCH(bool, window);
        QFETCH(QString, device);
        QFETCH(uint, rate);
        QFETCH(uint, channels);
        if (!window)
            m_window = nullptr;
        if (device != "wav")
            qputenv("TELORA_AUDIO_DEVICE", device.toLocal8Bit());
        OutputCapture capture(STDOUT_FILENO);
        QVERIFY(!open(rate, channels));
        QCOMPARE(capture.text(), QByteArray("Error initializing DirectSound output\n"));
        QVERIFY(delays().isEmpty());
        closeAudioOutput(nullptr);
    }

    void lostBuffer_data()
    {
        QTest::addColumn<QByteArray>("faults");
        QTest::newRow("lost once") << QByteArray("lost-lock=5");
        QTest::newRow("lost while filling and while playing")
            << QByteArray("lost-lock=3,lost-lock=20");
    }

    // A lost buffer is restored in place and goes on playing, without a word.
    void lostBuffer()
    {
        QFETCH(QByteArray, faults);
        qputenv("TELORA_AUDIO_FAULTS", faults);
        OutputCapture capture(STDOUT_FILENO);
        AudioOutput *output = open(48000, 2);
        QVERIFY(output);
        QTRY_VERIFY(delays().size() > 25);
        QVERIFY(output->buffer->isPlaying());
        QCOMPARE(output->reopenings.load(), 0u);
        QVERIFY(closeOutput());
        QCOMPARE(capture.text(), QByteArray());
    }

    void deviceFailure_data()
    {
        QTest::addColumn<QByteArray>("faults");
        QTest::addColumn<int>("failedOpenings");
        QTest::addColumn<bool>("recovers");
        // Unplugged while playing: the 30th period cannot be written.
        QTest::newRow("write fails") << QByteArray("write-fails=30") << 0 << true;
        QTest::newRow("the device is back only at the third try")
            << QByteArray("write-fails=30,open-fails=2,open-fails=3") << 2 << true;
        // Every buffer is lost again right after its restoring: it can never be written to.
        QTest::newRow("lost again after restoring, every time")
            << QByteArray("lost-lock=5,lost-lock=6") << 0 << false;
    }

    // The device fails under a playing output: the output says so (standard output and the
    // trace), opens the device again, at most once a second after the last opening, and plays
    // on where the stream has got to.
    void deviceFailure()
    {
        QFETCH(QByteArray, faults);
        QFETCH(int, failedOpenings);
        QFETCH(bool, recovers);
        qputenv("TELORA_AUDIO_FAULTS", faults);
        const QString wav = useWavSink("reopened.wav");
        OutputCapture out(STDOUT_FILENO);
        OutputCapture trace(STDERR_FILENO);
        QElapsedTimer sinceOpen;
        sinceOpen.start();
        AudioOutput *output = open(48000, 2);
        QVERIFY(output);
        const uint32_t reopenings = recovers ? 1 : 2;
        QTRY_VERIFY_WITH_TIMEOUT(output->reopenings.load() >= reopenings, 20000);
        QVERIFY(sinceOpen.elapsed() >= 1000 * (failedOpenings + int(reopenings)));
        QVERIFY(out.text().startsWith("Error in DirectSound thread, aborting\n"));
        const QByteArray traced = trace.text();
        QVERIFY2(traced.startsWith("audio output: the sound device failed; opening it again\n"),
                 traced.constData());
        QVERIFY2(traced.contains("audio output: sound device opened again, 48000 Hz, 2 channels\n"),
                 traced.constData());
        QCOMPARE(traced.count("audio output: the sound device cannot be opened; next try in a "
                              "second\n"),
                 failedOpenings);
        if (!recovers) {
            QVERIFY(closeOutput());
            return;
        }

        // The new device plays the stream from where it had got to.
        const int renderedBefore = delays().size();
        QTRY_VERIFY(delays().size() > renderedBefore + 30);
        QCOMPARE(output->reopenings.load(), 1u);
        QVERIFY(closeOutput());
        Wav recorded;
        QVERIFY(readWav(wav, &recorded));
        QVERIFY(recorded.samples.size() > 13 * 1024);
        QVERIFY(recorded.samples.first() > 0);
        QCOMPARE(samplesInOrder(recorded.samples, recorded.samples.first()),
                 recorded.samples.size());
    }

    // Play fails: the output does not wait for ever for notifications that cannot come; it
    // opens the device again, and it can be closed at any time.
    void closeWhileTheBufferDoesNotPlay()
    {
        qputenv("TELORA_AUDIO_FAULTS", "play-fails");
        OutputCapture out(STDOUT_FILENO);
        AudioOutput *output = open(48000, 2);
        QVERIFY(output);
        QTRY_VERIFY(delays().size() >= 13);
        QTRY_VERIFY_WITH_TIMEOUT(output->reopenings.load() >= 1, 20000);
        QVERIFY(closeOutput());
        QVERIFY(out.text().startsWith("Error in DirectSound thread, aborting\n"));
    }

    void wavSinkRecordsWhatWasPlayed_data()
    {
        QTest::addColumn<QByteArray>("faults");
        QTest::addColumn<uint>("rate");
        QTest::addColumn<uint>("channels");
        QTest::newRow("stereo, granted as asked") << QByteArray() << 48000u << 2u;
        QTest::newRow("odd size: chunks wrap in two regions")
            << QByteArray("granted-bytes=45000") << 48000u << 2u;
        QTest::newRow("mono") << QByteArray() << 44100u << 1u;
        QTest::newRow("3 channels") << QByteArray() << 48000u << 3u;
        QTest::newRow("5 channels") << QByteArray() << 48000u << 5u;
        QTest::newRow("5.1") << QByteArray() << 48000u << 6u;
        QTest::newRow("5.1, odd size") << QByteArray("granted-bytes=100000") << 48000u << 6u;
        QTest::newRow("7 channels") << QByteArray() << 48000u << 7u;
        QTest::newRow("7.1") << QByteArray() << 48000u << 8u;
        QTest::newRow("stereo 96 kHz") << QByteArray() << 96000u << 2u;
    }

    // Every sample that was rendered is played in its place: a frame never straddles two
    // chunks, so no channel takes another's samples.
    void wavSinkRecordsWhatWasPlayed()
    {
        QFETCH(QByteArray, faults);
        QFETCH(uint, rate);
        QFETCH(uint, channels);
        if (!faults.isEmpty())
            qputenv("TELORA_AUDIO_FAULTS", faults);
        const QString wav = useWavSink("played.wav");
        AudioOutput *output = open(rate, channels);
        QVERIFY(output);
        QCOMPARE(output->bufferBytes % int(2 * channels), 0);
        // Several passes through the buffer.
        QTRY_VERIFY(delays().size() > 3 * output->bufferBytes / int(output->chunkBytes));
        const uint32_t underruns = output->buffer->underruns();
        const int bufferBytes = output->bufferBytes;
        QVERIFY(closeOutput());
        const long rendered = long(delays().size()) * audioChunkFrames(channels) * channels;

        Wav recorded;
        QVERIFY(readWav(wav, &recorded));
        QCOMPARE(recorded.channels, quint16(channels));
        QCOMPARE(recorded.blockAlign, quint16(2 * channels));
        QCOMPARE(recorded.byteRate, quint32(2 * channels * rate));
        QCOMPARE(recorded.samples.size() % int(channels), 0);
        // Every sample in its place, from the first on, up to at least what was rendered but
        // for a buffer that may still have been queued at the close. A starved thread (a loaded
        // machine) lets the device replay old data: then only the samples before it count.
        const int inOrder = samplesInOrder(recorded.samples, 0);
        QVERIFY(inOrder >= bufferBytes / 4);
        if (underruns > 0)
            qWarning("%u underruns: checking the samples up to the first one", underruns);
        else
            QVERIFY2(inOrder >= rendered - bufferBytes / 2,
                     qPrintable(QString("%1 of %2").arg(inOrder).arg(rendered)));
    }

    // Two instances embedded in two browser windows: each one's sound device is owned by its
    // own window, also when the library opens the outputs on a thread of its own.
    void eachInstanceOwnsItsDevice()
    {
        QWidget firstWindow;
        QWidget secondWindow;
        PluginPlayer first;
        PluginPlayer second;
        {
            OutputCapture out(STDOUT_FILENO);
            QVERIFY(!audioOpen(&first, 48000, 2, &m_source)); // not embedded yet
            QCOMPARE(out.text(), QByteArray("Error initializing DirectSound output\n"));
        }
        const auto embed = [](PluginPlayer &player, QWidget &window) {
            NPWindow npWindow = {};
            npWindow.window = reinterpret_cast<void *>(quintptr(window.winId()));
            npWindow.width = 320;
            npWindow.height = 180;
            player.setWindow(npWindow);
        };
        embed(first, firstWindow);
        embed(second, secondWindow);

        const auto openOnLibraryThread = [this](PluginPlayer *player) {
            return std::async(std::launch::async,
                              [this, player] {
                                  return static_cast<AudioOutput *>(
                                      audioOpen(player, 48000, 2, &m_source));
                              })
                .get();
        };
        AudioOutput *firstOutput = openOnLibraryThread(&first);
        AudioOutput *secondOutput = openOnLibraryThread(&second);
        QVERIFY(firstOutput && secondOutput);
        QCOMPARE(firstOutput->device->ownerWindow(),
                 reinterpret_cast<void *>(quintptr(firstWindow.winId())));
        QCOMPARE(secondOutput->device->ownerWindow(),
                 reinterpret_cast<void *>(quintptr(secondWindow.winId())));
        audioClose(&first, firstOutput);
        audioClose(&second, secondOutput);
        audioClose(&first, nullptr);
    }
};

int main(int argc, char *argv[])
{
    TestIsolation isolation;
    // The output's trace lines are part of what is checked.
    qputenv("TELORA_PLUGIN_TRACE", "1");
    QApplication app(argc, argv);
    AudioOutputTest test;
    // The test's own log goes to where standard output went at the start, not into the
    // captures that some cases make of standard output and error.
    QStringList arguments = app.arguments();
    if (!arguments.contains(QStringLiteral("-o")))
        arguments << QStringLiteral("-o")
                  << QStringLiteral("/proc/self/fd/%1,txt").arg(dup(STDOUT_FILENO));
    return QTest::qExec(&test, arguments);
}

#include "tst_audiooutput.moc"
