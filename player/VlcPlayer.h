#pragma once

#include "AudioRing.h"
#include "VideoFrameQueue.h"
#include "player.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

struct libvlc_instance_t;
struct libvlc_media_t;
struct libvlc_media_player_t;
struct libvlc_event_t;
class VlcPlayer;

// The library's side of one sound output: whose sound it is and in which layout it was opened,
// which fixes how many bytes a frame takes in playerAudioRender.
struct PlayerAudioSource
{
    VlcPlayer *player = nullptr;
    unsigned channels = 0;
};

// One open stream: a libVLC media player whose pictures and sound come back to us through
// its callbacks instead of going to a window or a sound device of its own.
class VlcPlayer
{
public:
    // Null when the address is not a "udp://@" or "rtp://@" stream or libVLC cannot start.
    static VlcPlayer *open(const char *url);
    ~VlcPlayer();

    VlcPlayer(const VlcPlayer &) = delete;
    VlcPlayer &operator=(const VlcPlayer &) = delete;

    void setCallbacks(const PlayerCallbacks &callbacks);
    void setVolume(int percent) { m_audio.setVolume(percent); }
    bool startBuffering();
    bool start();
    void stop();
    // Stops everything; afterwards no callback comes any more and every sound output is closed.
    // Refused (false, nothing done) on a thread that is inside a callback of this player.
    bool close();

    const VideoFrame *popVideo();
    unsigned renderAudio(void *destination, unsigned bytes, unsigned queuedMs);

private:
    VlcPlayer();
    static libvlc_instance_t *sharedInstance();
    bool create(const char *url);
    void installCallbacks();

    class Callout;

    void reportStatus(int code, float value);
    void announcePicture();
    void reportFailure();
    void onBuffering(float percent);
    void finishBufferingRound();
    void startWatchdog();
    void stopWatchdog();
    void wakeWatchdog();
    void watchSignal();

    void openAudioOutput(unsigned sampleRate, unsigned channels);
    void closeAudioOutput();

    struct PictureTrack
    {
        unsigned width = 0; // visible size, 0 when unknown
        unsigned height = 0;
        float pixelAspect = 1.0f;
    };
    PictureTrack videoTrack() const;

    // libVLC's callbacks, with this object as their opaque pointer.
    static void onEvent(const libvlc_event_t *event, void *opaque);
    static unsigned videoFormat(void **opaque, char *chroma, unsigned *width, unsigned *height,
                                unsigned *pitches, unsigned *lines);
    static void videoCleanup(void *opaque);
    static void *videoLock(void *opaque, void **planes);
    static void videoUnlock(void *opaque, void *picture, void *const *planes);
    static void videoDisplay(void *opaque, void *picture);
    static int audioSetup(void **opaque, char *format, unsigned *rate, unsigned *channels);
    static void audioCleanup(void *opaque);
    static void audioPlay(void *opaque, const void *samples, unsigned count, std::int64_t pts);
    static void audioFlush(void *opaque, std::int64_t pts);

    libvlc_instance_t *m_vlc = nullptr;
    libvlc_media_t *m_media = nullptr;
    libvlc_media_player_t *m_player = nullptr;

    // Guards the callback record, the closed flag and the count of callbacks running. No lock
    // is held while a callback runs: a callout takes a copy of the record and counts itself, and
    // close() marks the player closed and then waits until the count is back at zero.
    std::mutex m_callbackMutex;
    std::condition_variable m_calloutsDone;
    PlayerCallbacks m_callbacks{};
    bool m_closed = false;
    int m_calloutsRunning = 0;
    std::atomic<bool> m_failureReported{false};

    std::atomic<bool> m_mediaStarted{false};
    std::atomic<bool> m_playing{false};
    // The first buffering round: libVLC's latest progress not reported yet (negative: none),
    // whether it is complete (libVLC's 100 % or a first picture), and whether the consumer has
    // heard it end (written by the watchdog only).
    std::atomic<float> m_pendingProgress{-1.0f};
    std::atomic<bool> m_firstRoundComplete{false};
    std::atomic<bool> m_firstRoundDone{false};
    // When libVLC was told to play, for the debug log's times.
    std::chrono::steady_clock::time_point m_playStartedAt;

    // The sound output of the current audio format (touched on libVLC's audio thread and
    // in close(), never at the same time), with the callbacks that opened it, which close it.
    void *m_audioOutput = nullptr;
    bool m_audioOutputOpen = false;
    PlayerCallbacks m_outputCallbacks{};
    PlayerAudioSource m_audioSource;

    // When the last sound and the last new picture came (steady clock, microseconds; 0:
    // none yet), for telling a lost signal.
    std::atomic<std::int64_t> m_lastSoundAt{0};
    std::atomic<std::int64_t> m_lastPictureAt{0};
    std::atomic<std::int64_t> m_quietSince{0}; // playback (re)started or the signal came back

    // Reports the buffering rounds and tells a lost signal from the times above, from the
    // first buffering on until close().
    std::thread m_watchdog;
    std::mutex m_watchdogMutex;
    std::condition_variable m_watchdogWake;
    bool m_watchdogStop = false;
    bool m_watchdogWork = false; // something for the first round to report

    VideoFrameQueue m_video;
    int m_pictureFormat = PLAYER_PICTURE_I420; // PLAYER_PICTURE_*, fixed at creation
    int m_staleFormatRefusals = 0;             // decoder thread only
    AudioRing m_audio;
};
