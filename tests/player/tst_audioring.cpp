// The player's sound ring on its own: where a block lands beside the sound queued before it,
// when its time stamp leaves a gap or overlaps that sound.
#include "AudioRing.h"
#include "TestIsolation.h"

#include <QtTest>

#include <cstdint>
#include <vector>

namespace {
constexpr unsigned Rate = 48000;
constexpr unsigned Channels = 2;
constexpr std::int64_t StartUs = 10000000;
constexpr std::int16_t FirstValue = 1000;
constexpr std::int16_t SecondValue = 2000;

std::int64_t g_nowUs = StartUs;

std::int64_t fakeClock()
{
    return g_nowUs;
}

unsigned framesOf(int ms)
{
    return unsigned(ms) * Rate / 1000;
}

void pushBlock(AudioRing &ring, std::int16_t value, int ms, std::int64_t pts)
{
    const std::vector<std::int16_t> samples(std::size_t(framesOf(ms)) * Channels, value);
    ring.push(samples.data(), framesOf(ms), pts);
}

// The rendered sound as runs of one sample value, "value x milliseconds", without the silence
// after the last sound.
QString runsOf(const std::vector<std::int16_t> &samples)
{
    QStringList runs;
    std::size_t frame = 0;
    const std::size_t frames = samples.size() / Channels;
    while (frame < frames) {
        const std::int16_t value = samples[frame * Channels];
        std::size_t end = frame;
        while (end < frames && samples[end * Channels] == value)
            ++end;
        if (end < frames || value != 0)
            runs << QStringLiteral("%1 x %2").arg(value).arg((end - frame) * 1000 / Rate);
        frame = end;
    }
    return runs.join(QStringLiteral(", "));
}
} // namespace

class tst_AudioRing : public QObject
{
    Q_OBJECT

private slots:
    void blockBesideQueuedSound_data();
    void blockBesideQueuedSound();
};

void tst_AudioRing::blockBesideQueuedSound_data()
{
    QTest::addColumn<int>("offsetMs"); // the second block's time stamp after the first's end
    QTest::addColumn<QString>("expected");

    QTest::newRow("in step") << 0 << "1000 x 100, 2000 x 100";
    QTest::newRow("time stamp jitter") << -10 << "1000 x 100, 2000 x 100";
    QTest::newRow("sound lost on the way") << 50 << "1000 x 100, 0 x 50, 2000 x 100";
    // Dated anew: the second block plays when it is due, not after all the sound before it.
    QTest::newRow("dated anew, earlier") << -60 << "1000 x 40, 2000 x 100";
    QTest::newRow("dated anew, before all queued") << -150 << "2000 x 100";
}

void tst_AudioRing::blockBesideQueuedSound()
{
    QFETCH(int, offsetMs);
    QFETCH(QString, expected);

    g_nowUs = StartUs;
    AudioRing ring(&fakeClock);
    ring.setFormat(Rate, Channels);
    pushBlock(ring, FirstValue, 100, StartUs);
    pushBlock(ring, SecondValue, 100, StartUs + (100 + offsetMs) * 1000);

    std::vector<std::int16_t> rendered(std::size_t(framesOf(400)) * Channels);
    ring.render(rendered.data(), unsigned(rendered.size() * sizeof(std::int16_t)), 0, true);
    QCOMPARE(runsOf(rendered), expected);
}

TELORA_TEST_MAIN(tst_AudioRing)
#include "tst_audioring.moc"
