// The sound stand-in's buffer on its own: one-shot passes played back to back, and a device
// that fails under a playing buffer.
#include "AutoResetEvent.h"
#include "SoundBuffer.h"
#include "SoundDevice.h"
#include "SoundFaults.h"
#include "SoundNotify.h"
#include "SoundSink.h"
#include "TestIsolation.h"

#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

using namespace platform;

namespace {

WaveFormat stereo48k()
{
    WaveFormat format;
    format.formatTag = waveFormatPcm;
    format.channels = 2;
    format.samplesPerSec = 48000;
    format.bitsPerSample = 16;
    format.blockAlign = 4;
    format.avgBytesPerSec = 192000;
    return format;
}

// Takes what it is given at once, or at the pace of `periodMs` per write.
class CountingSink : public SoundSink
{
public:
    CountingSink(std::atomic<int> *writes, int periodMs) : m_writes(writes), m_periodMs(periodMs) {}
    bool write(const uint8_t *, size_t) override
    {
        ++*m_writes;
        if (m_periodMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_periodMs));
        return true;
    }

private:
    std::atomic<int> *m_writes;
    int m_periodMs;
};

// Runs `call` on a thread of its own; false when it has not returned within ten seconds (it
// is then left behind, blocked).
template <typename Call> bool returnsPromptly(Call call)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> returned = done->get_future();
    std::thread([call, done] {
        call();
        done->set_value();
    }).detach();
    return returned.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

} // namespace

class tst_SoundBuffer : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        qunsetenv("TELORA_AUDIO_FAULTS");
        SoundFaults::resetCounts();
    }

    // A one-shot pass ends by itself, and the buffer is played again as soon as its last
    // notification comes: play() must not wait, holding the buffer, for the thread of the
    // pass that ended, which still needs the buffer to finish.
    void oneShotPassesPlayBackToBack()
    {
        std::atomic<int> writes{0};
        auto buffer = std::make_shared<SoundBuffer>(
            stereo48k(), soundBufferCtrlPositionNotify, 4 * 1920,
            std::make_unique<CountingSink>(&writes, 0), SoundFaults());
        // Many notifications at the end of the pass: the pass's thread is still busy setting
        // them when the first one wakes this thread.
        AutoResetEvent passEnded;
        AutoResetEvent others;
        std::vector<PositionNotify> positions(200000, PositionNotify{4 * 1920 - 4, &others});
        positions.front().event = &passEnded;
        std::unique_ptr<SoundNotify> notify;
        QCOMPARE(buffer->queryNotify(&notify), soundOk);
        QCOMPARE(notify->setNotificationPositions(uint32_t(positions.size()), positions.data()),
                 soundOk);

        for (int pass = 0; pass < 30; ++pass) {
            QVERIFY2(returnsPromptly([buffer] { buffer->play(0, 0, 0); }),
                     qPrintable(QString("pass %1").arg(pass)));
            QVERIFY(passEnded.waitFor(10000));
        }
        QVERIFY(returnsPromptly([buffer] { buffer->stop(); }));
        QCOMPARE(writes.load(), 30 * 4);
    }

    // An unplugged device: the write fails, the buffer stops playing by itself and says so.
    void failedWriteStopsPlayback()
    {
        SoundFaults faults;
        faults.failingWrites = {3};
        std::atomic<int> writes{0};
        SoundBuffer buffer(stereo48k(), soundBufferCtrlPositionNotify, 8 * 1920,
                           std::make_unique<CountingSink>(&writes, 2), faults);
        QCOMPARE(buffer.play(0, 0, soundPlayLooping), soundOk);
        uint32_t status = 0;
        QTRY_VERIFY((buffer.getStatus(&status), !(status & soundStatusPlaying)));
        QCOMPARE(writes.load(), 2);
        // Played again, it goes on (the fault was one write).
        QCOMPARE(buffer.play(0, 0, soundPlayLooping), soundOk);
        QTRY_VERIFY(writes.load() > 4);
        QCOMPARE((buffer.getStatus(&status), status), soundStatusPlaying | soundStatusLooping);
        buffer.stop();
    }

    // The N-th opening of a sink fails; the next one works again.
    void sinkOpeningFails()
    {
        QTemporaryDir dir;
        qputenv("TELORA_AUDIO_DEVICE", ("wav:" + dir.filePath("out.wav")).toLocal8Bit());
        qputenv("TELORA_AUDIO_FAULTS", "open-fails=1");
        std::unique_ptr<SoundDevice> device;
        QCOMPARE(SoundDevice::create(nullptr, &device), soundOk);
        QCOMPARE(device->setCooperativeLevel(reinterpret_cast<void *>(1), soundLevelPriority),
                 soundOk);
        const WaveFormat format = stereo48k();
        SoundBufferDescription description;
        description.size = sizeof description;
        description.bufferBytes = 49152;
        description.format = &format;
        std::unique_ptr<SoundBuffer> buffer;
        QVERIFY(soundFailed(device->createSoundBuffer(description, &buffer)));
        QVERIFY(!buffer);
        QCOMPARE(device->createSoundBuffer(description, &buffer), soundOk);
        QVERIFY(buffer);
    }
};

int main(int argc, char *argv[])
{
    TestIsolation isolation;
    QCoreApplication app(argc, argv);
    tst_SoundBuffer test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_soundbuffer.moc"
