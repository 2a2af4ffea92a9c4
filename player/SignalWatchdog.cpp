#include "SignalWatchdog.h"

#include "PlayerDebugLog.h"
#include "player.h"

#include <algorithm>
#include <utility>

namespace {
// Without a new picture or sound for this long during playback, the signal is lost.
constexpr std::int64_t LostSignalUs = 2000000;
// While it is lost, the consumer hears that the player still waits this often.
constexpr std::int64_t LostSignalProgressUs = 1000000;
constexpr int WatchdogStepMs = 100;
} // namespace

SignalWatchdog::SignalWatchdog(Report report, const std::atomic<bool> &playing,
                               const std::atomic<bool> &failed)
    : m_report(std::move(report)), m_playing(playing), m_failed(failed)
{
}

SignalWatchdog::~SignalWatchdog()
{
    stop();
}

void SignalWatchdog::start(std::chrono::steady_clock::time_point playStartedAt)
{
    m_playStartedAt = playStartedAt;
    m_thread = std::thread([this] { watch(); });
}

void SignalWatchdog::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

// libVLC's own buffering events make the round that starts the stream. Once that round has
// ended, later ones (libVLC buffers again when a slow decoder falls behind at the start) would
// make the consumer start playing a second time: only a lost signal starts another round.
void SignalWatchdog::onBuffering(float percent)
{
    if (m_firstRoundDone)
        return;
    m_pendingProgress = percent;
    if (percent >= 100.0f)
        m_firstRoundComplete = true;
    wake();
}

void SignalWatchdog::finishFirstRound()
{
    if (m_firstRoundDone || m_firstRoundComplete.exchange(true))
        return;
    wake();
}

void SignalWatchdog::notePicture()
{
    m_lastPictureAt = steadyNowUs();
}

void SignalWatchdog::noteSound()
{
    m_lastSoundAt = steadyNowUs();
}

void SignalWatchdog::noteRestart()
{
    m_quietSince = steadyNowUs();
}

std::int64_t SignalWatchdog::steadyNowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SignalWatchdog::wake()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_work = true;
    }
    m_wake.notify_one();
}

// The first round as libVLC's input and the first picture (on two other threads) tell its
// progress and end, and the rounds of a lost signal. The signal is lost when neither a new
// picture nor sound has come for a while during playback: the consumer then hears progress 0
// once a second while it waits, until a picture comes again (sound, for a stream without
// pictures).
void SignalWatchdog::watch()
{
    bool firstRoundBegun = false;
    std::int64_t lostAt = 0; // when the current lost-signal round began; 0: none
    std::int64_t lastProgressAt = 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait_for(lock, std::chrono::milliseconds(WatchdogStepMs),
                        [this] { return m_stop || m_work; });
        if (m_stop)
            break;
        m_work = false;
        lock.unlock();
        const std::int64_t now = steadyNowUs();
        const std::int64_t picture = m_lastPictureAt;
        const std::int64_t sound = m_lastSoundAt;
        if (m_failed) {
            // Nothing more comes from this stream.
        } else if (!m_firstRoundDone) {
            const float progress = m_pendingProgress.exchange(-1.0f);
            const bool complete = m_firstRoundComplete;
            if (progress >= 0.0f && !complete) {
                if (!firstRoundBegun)
                    PlayerDebugLog::step(m_playStartedAt, "buffering");
                firstRoundBegun = true;
                m_report(PLAYER_STATUS_BUFFERING, progress);
            } else if (complete) {
                if (!firstRoundBegun)
                    m_report(PLAYER_STATUS_BUFFERING, 100.0f); // came complete at once
                m_firstRoundDone = true;
                m_quietSince = now;
                PlayerDebugLog::step(m_playStartedAt, "buffering done");
                m_report(PLAYER_STATUS_BUFFERING_DONE, 0.0f);
            }
        } else if (lostAt != 0) {
            const bool back = picture > lostAt || (picture == 0 && sound > lostAt);
            if (back) {
                lostAt = 0;
                m_quietSince = now;
                PlayerDebugLog::step(m_playStartedAt, "signal back");
                m_report(PLAYER_STATUS_BUFFERING, 100.0f);
                m_report(PLAYER_STATUS_BUFFERING_DONE, 0.0f);
            } else if (now - lastProgressAt >= LostSignalProgressUs) {
                lastProgressAt = now;
                m_report(PLAYER_STATUS_BUFFERING, 0.0f);
            }
        } else if (m_playing && (picture != 0 || sound != 0)) {
            const std::int64_t lastSign = std::max({picture, sound, m_quietSince.load()});
            if (now - lastSign >= LostSignalUs) {
                lostAt = now;
                lastProgressAt = now;
                PlayerDebugLog::step(m_playStartedAt, "signal lost");
                m_report(PLAYER_STATUS_BUFFERING, 0.0f);
            }
        }
        lock.lock();
    }
}
