#pragma once

#include "AudioRing.h"
#include "CallbackGate.h"
#include "SignalWatchdog.h"
#include "VideoFormatNegotiator.h"
#include "VideoFrameQueue.h"
#include "player.h"

#include <atomic>
#include <chrono>
#include <cstdint>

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
    bool create(const char *url);
    void installCallbacks();

    void reportStatus(int code, float value);
    void announcePicture();
    void reportFailure();

    void openAudioOutput(unsigned sampleRate, unsigned channels);
    void closeAudioOutput();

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

    // The consumer's callbacks, which every call out of the library goes through.
    CallbackGate m_gate;
    std::atomic<bool> m_failureReported{false};

    std::atomic<bool> m_mediaStarted{false};
    std::atomic<bool> m_playing{false};
    // When libVLC was told to play, for the debug log's times.
    std::chrono::steady_clock::time_point m_playStartedAt;

    // The sound output of the current audio format (touched on libVLC's audio thread and
    // in close(), never at the same time), with the callbacks that opened it, which close it.
    void *m_audioOutput = nullptr;
    bool m_audioOutputOpen = false;
    PlayerCallbacks m_outputCallbacks{};
    PlayerAudioSource m_audioSource;

    // Reports the buffering rounds and a lost signal from the first buffering on until close().
    SignalWatchdog m_watchdog;
    VideoFrameQueue m_video;
    VideoFormatNegotiator m_videoFormat;
    AudioRing m_audio;
};
