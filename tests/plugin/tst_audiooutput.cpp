// The audio output on the sound stand-in: buffer size and notification offsets, the filling
// before playback with the delays it reports, lost buffers, closing, and what the WAV sink
// records. The player library's playerAudioRender is played by this test: it hands out a
// counter as samples and records the delays it is given.

#include "AudioOutput.h"
#include "SoundBuffer.h"
#include "TestIsolation.h"
#include "player.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <chrono>
#include <cstdio>
#include <future>
#include <mutex>
#include <unistd.h>

namespace {

std::mutex renderMutex;
QVector<unsigned> renderDelays;
quint16 nextSample = 0;

} // namespace

extern "C" int playerAudioRender(playerAudioSource, int frames, unsigned queuedMs,
                                 void *destination)
{
    std::lock_guard<std::mutex> lock(renderMutex);
    Q_ASSERT(frames == 512);
    auto *samples = static_cast<quint16 *>(destination);
    for (int i = 0; i < 1024; ++i)
        samples[i] = nextSample++;
    renderDelays.append(queuedMs);
    return 0;
}

// Standard output of this process, diverted into a file while the object lives.
class StdoutCapture
{
public:
    StdoutCapture()
    {
        std::fflush(stdout);
        m_saved = dup(STDOUT_FILENO);
        m_file.open();
        dup2(m_file.handle(), STDOUT_FILENO);
    }
    ~StdoutCapture()
    {
        std::fflush(stdout);
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
    }
    QByteArray text()
    {
        std::fflush(stdout);
        QFile file(m_file.fileName());
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

private:
    int m_saved;
    QTemporaryFile m_file;
};

class AudioOutputTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    void *m_window = nullptr; // the owner window of the outputs opened

    AudioOutput *open(unsigned rate, unsigned channels)
    {
        return openAudioOutput(m_window, rate, channels, nullptr);
    }

    static QVector<unsigned> delays()
    {
        std::lock_guard<std::mutex> lock(renderMutex);
        return renderDelays;
    }

    QString useWavSink(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        qputenv("TELORA_AUDIO_DEVICE", ("wav:" + path).toLocal8Bit());
        return path;
    }

    static bool closesPromptly(AudioOutput *output)
    {
        auto closing = std::async(std::launch::async, [output] { closeAudioOutput(output); });
        return closing.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    }

private slots:
    void init()
    {
        std::lock_guard<std::mutex> lock(renderMutex);
        renderDelays.clear();
        nextSample = 0;
        m_window = reinterpret_cast<void *>(quintptr(0x2a00001));
        qunsetenv("TELORA_AUDIO_FAULTS");
        useWavSink("out.wav");
    }

    void bufferLayout_data()
    {
        QTest::addColumn<uint>("rate");
        QTest::addColumn<uint>("channels");
        QTest::addColumn<uint>("bytes");
        QTest::addColumn<QVector<uint>>("offsets");
        QTest::newRow("48000 Hz stereo")
            << 48000u << 2u << 49152u
            << QVector<uint>{2457, 7372, 12288, 17203, 22118, 27033, 31948, 36864, 41779, 46694};
        QTest::newRow("44100 Hz stereo")
            << 44100u << 2u << 45056u
            << QVector<uint>{2252, 6758, 11264, 15769, 20275, 24780, 29286, 33792, 38297, 42803};
        QTest::newRow("48000 Hz mono")
            << 48000u << 1u << 24576u
            << QVector<uint>{1228, 3686, 6144, 8601, 11059, 13516, 15974, 18432, 20889, 23347};
    }

    void bufferLayout()
    {
        QFETCH(uint, rate);
        QFETCH(uint, channels);
        QFETCH(uint, bytes);
        QFETCH(QVector<uint>, offsets);
        QCOMPARE(audioBufferBytes(rate, channels), bytes);
        auto *output = open(rate, channels);
        QVERIFY(output);
        QCOMPARE(uint(output->bufferBytes), bytes);
        const std::vector<uint32_t> actual = output->buffer->notificationOffsets();
        QCOMPARE(QVector<uint>(actual.begin(), actual.end()), offsets);
        closeAudioOutput(output);
    }

    void fillsPastHalfBeforePlaying()
    {
        auto *output = open(48000, 2);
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
        closeAudioOutput(output);
    }

    void openFailures_data()
    {
        QTest::addColumn<bool>("window");
        QTest::addColumn<QString>("device");
        QTest::addColumn<uint>("rate");
        QTest::newRow("no browser window yet") << false << "wav" << 48000u;
        QTest::newRow("sink cannot be opened") << true << "wav:/nonexistent/dir/out.wav" << 48000u;
        QTest::newRow("no such ALSA device") << true << "no-such-pcm-device" << 48000u;
        QTest::newRow("zero sample rate") << true << "wav" << 0u;
    }

    void openFailures()
    {
        QFETCH(bool, window);
        QFETCH(QString, device);
        QFETCH(uint, rate);
        if (!window)
            m_window = nullptr;
        if (device != "wav")
            qputenv("TELORA_AUDIO_DEVICE", device.toLocal8Bit());
        StdoutCapture capture;
        QVERIFY(!open(rate, 2));
        QCOMPARE(capture.text(), QByteArray("Error initializing DirectSound output\n"));
        QVERIFY(delays().isEmpty());
        closeAudioOutput(nullptr);
    }

    void lostBuffer_data()
    {
        QTest::addColumn<QByteArray>("faults");
        QTest::addColumn<bool>("survives");
        QTest::newRow("lost once, restored") << QByteArray("lost-lock=5") << true;
        QTest::newRow("lost while filling and while playing")
            << QByteArray("lost-lock=3,lost-lock=20") << true;
        QTest::newRow("lost again after restoring")
            << QByteArray("lost-lock=5,lost-lock=6") << false;
    }

    void lostBuffer()
    {
        QFETCH(QByteArray, faults);
        QFETCH(bool, survives);
        qputenv("TELORA_AUDIO_FAULTS", faults);
        const QString wav = useWavSink("lost.wav");
        StdoutCapture capture;
        auto *output = open(48000, 2);
        QVERIFY(output);
        if (survives) {
            QTRY_VERIFY(delays().size() > 25);
            QVERIFY(output->buffer->isPlaying());
            QVERIFY(closesPromptly(output));
            QCOMPARE(capture.text(), QByteArray());
        } else {
            QTRY_COMPARE(capture.text(), QByteArray("Error in DirectSound thread, aborting\n"));
            QCOMPARE(delays().size(), 5); // the fifth chunk was rendered, never written
            QVERIFY(!output->buffer->isPlaying());
            QVERIFY(closesPromptly(output));
        }
    }

    void closeWhileTheBufferDoesNotPlay()
    {
        qputenv("TELORA_AUDIO_FAULTS", "play-fails");
        auto *output = open(48000, 2);
        QVERIFY(output);
        // Filled, asked to play, now waiting for a notification that never comes.
        QTRY_COMPARE(delays().size(), 13);
        QVERIFY(!output->buffer->isPlaying());
        QVERIFY(closesPromptly(output));
    }

    void wavSinkRecordsWhatWasPlayed_data()
    {
        QTest::addColumn<QByteArray>("faults");
        QTest::newRow("granted as asked") << QByteArray();
        QTest::newRow("odd size: chunks wrap in two regions") << QByteArray("granted-bytes=45000");
    }

    void wavSinkRecordsWhatWasPlayed()
    {
        QFETCH(QByteArray, faults);
        if (!faults.isEmpty())
            qputenv("TELORA_AUDIO_FAULTS", faults);
        const QString wav = useWavSink("played.wav");
        auto *output = open(48000, 2);
        QVERIFY(output);
        if (!faults.isEmpty())
            QCOMPARE(output->bufferBytes, 45000);
        QTRY_VERIFY(delays().size() > 60); // several passes through the buffer
        const uint32_t underruns = output->buffer->underruns();
        closeAudioOutput(output);
        const long rendered = delays().size() * 1024L;

        QFile file(wav);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QCOMPARE(bytes.left(4), QByteArray("RIFF"));
        QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 4), quint32(bytes.size() - 8));
        QCOMPARE(qFromLittleEndian<quint16>(bytes.constData() + 20), quint16(1));
        QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 28), quint32(192000));
        QCOMPARE(qFromLittleEndian<quint16>(bytes.constData() + 32), quint16(4));
        QCOMPARE(qFromLittleEndian<quint16>(bytes.constData() + 34), quint16(16));
        QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 40), quint32(bytes.size() - 44));
        int samples = (bytes.size() - 44) / 2;
        QVERIFY(samples < rendered);
        if (underruns > 0) {
            // A starved thread (a loaded machine) lets the device replay old data; what was
            // played before that still has to be exact.
            qWarning("%u underruns: checking the samples up to the first one", underruns);
            int inOrder = 0;
            while (inOrder < samples && qFromLittleEndian<quint16>(bytes.constData() + 44 +
                                                                   2 * inOrder) == quint16(inOrder))
                ++inOrder;
            samples = inOrder;
        }
        // Everything played, in order, and nothing that was still queued.
        QVERIFY(samples >= 13 * 1024);
        for (int i = 0; i < samples; ++i) {
            const auto sample = qFromLittleEndian<quint16>(bytes.constData() + 44 + 2 * i);
            if (sample != quint16(i))
                QFAIL(qPrintable(QString("sample %1 is %2").arg(i).arg(sample)));
        }
    }
};

int main(int argc, char *argv[])
{
    TestIsolation isolation;
    QCoreApplication app(argc, argv);
    AudioOutputTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_audiooutput.moc"
