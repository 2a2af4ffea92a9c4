#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// Reports a player's buffering rounds, all from a thread of its own so that the consumer hears
// each round's events in order, and tells a lost signal from when the last picture and sound
// came. Runs from the first buffering on until stop().
class SignalWatchdog
{
public:
    // Delivers one status event (PLAYER_STATUS_*) to the consumer.
    using Report = std::function<void(int code, float value)>;

    // `playing`: whether the consumer has started the stream; `failed`: whether the stream's
    // failure was reported, after which nothing more is.
    SignalWatchdog(Report report, const std::atomic<bool> &playing,
                   const std::atomic<bool> &failed);
    ~SignalWatchdog();

    SignalWatchdog(const SignalWatchdog &) = delete;
    SignalWatchdog &operator=(const SignalWatchdog &) = delete;

    // `playStartedAt`: when libVLC was told to play, for the debug log's times.
    void start(std::chrono::steady_clock::time_point playStartedAt);
    // Final: the thread has ended when it returns, and it is never started again.
    void stop();

    // libVLC's buffering progress of the first round, in percent.
    void onBuffering(float percent);
    // A first picture ends the first round even without libVLC's 100 %.
    void finishFirstRound();
    void notePicture();
    void noteSound();
    // Playback (re)started: the quiet time before it was the consumer's own.
    void noteRestart();

private:
    static std::int64_t steadyNowUs();
    void wake();
    void watch();

    Report m_report;
    const std::atomic<bool> &m_playing;
    const std::atomic<bool> &m_failed;
    std::chrono::steady_clock::time_point m_playStartedAt;

    // The first buffering round: libVLC's latest progress not reported yet (negative: none),
    // whether it is complete (libVLC's 100 % or a first picture), and whether the consumer has
    // heard it end (written by the watchdog only).
    std::atomic<float> m_pendingProgress{-1.0f};
    std::atomic<bool> m_firstRoundComplete{false};
    std::atomic<bool> m_firstRoundDone{false};

    // When the last sound and the last new picture came (steady clock, microseconds; 0:
    // none yet), for telling a lost signal.
    std::atomic<std::int64_t> m_lastSoundAt{0};
    std::atomic<std::int64_t> m_lastPictureAt{0};
    std::atomic<std::int64_t> m_quietSince{0}; // playback (re)started or the signal came back

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_work = false; // something for the first round to report
};
