#include "VlcPlayer.h"

#include "Callout.h"
#include "PlayerDebugLog.h"
#include "StreamAddress.h"
#include "VlcInstance.h"

#include <vlc/vlc.h>

#include <cstdio>
#include <cstring>

namespace {
constexpr libvlc_event_type_t WatchedEvents[] = {
    libvlc_MediaPlayerBuffering, libvlc_MediaPlayerEncounteredError, libvlc_MediaPlayerEndReached};
} // namespace

VlcPlayer::VlcPlayer()
    : m_watchdog([this](int code, float value) { reportStatus(code, value); }, m_playing,
                 m_failureReported),
      m_videoFormat(m_video), m_audio(&libvlc_clock)
{
}

VlcPlayer *VlcPlayer::open(const char *url)
{
    if (!StreamAddress::isStream(url))
        return nullptr;
    auto *player = new VlcPlayer;
    if (!player->create(url)) {
        player->close();
        delete player;
        return nullptr;
    }
    return player;
}

VlcPlayer::~VlcPlayer()
{
    close();
}

bool VlcPlayer::create(const char *url)
{
    m_vlc = VlcInstance::acquire();
    if (!m_vlc)
        return false;
    m_media = libvlc_media_new_location(m_vlc, url);
    if (!m_media)
        return false;
    VlcInstance::addStreamOptions(m_media);
    m_player = libvlc_media_player_new_from_media(m_media);
    if (!m_player)
        return false;
    installCallbacks();
    return true;
}

void VlcPlayer::installCallbacks()
{
    libvlc_video_set_format_callbacks(m_player, &VlcPlayer::videoFormat, &VlcPlayer::videoCleanup);
    libvlc_video_set_callbacks(m_player, &VlcPlayer::videoLock, &VlcPlayer::videoUnlock,
                               &VlcPlayer::videoDisplay, this);
    libvlc_audio_set_format_callbacks(m_player, &VlcPlayer::audioSetup, &VlcPlayer::audioCleanup);
    libvlc_audio_set_callbacks(m_player, &VlcPlayer::audioPlay, nullptr, nullptr,
                               &VlcPlayer::audioFlush, nullptr, this);
    libvlc_event_manager_t *events = libvlc_media_player_event_manager(m_player);
    for (libvlc_event_type_t type : WatchedEvents)
        libvlc_event_attach(events, type, &VlcPlayer::onEvent, this);
}

void VlcPlayer::setCallbacks(const PlayerCallbacks &callbacks)
{
    m_gate.setCallbacks(callbacks);
}

bool VlcPlayer::startBuffering()
{
    if (!m_player)
        return false;
    if (m_mediaStarted.exchange(true))
        return true;
    m_playStartedAt = std::chrono::steady_clock::now();
    PlayerDebugLog::step(m_playStartedAt, "play");
    if (libvlc_media_player_play(m_player) != 0) {
        m_mediaStarted = false;
        return false;
    }
    m_watchdog.start(m_playStartedAt);
    return true;
}

bool VlcPlayer::start()
{
    if (!startBuffering())
        return false;
    // A stream that was stopped has been quiet for the consumer's own reasons.
    if (!m_playing)
        m_watchdog.noteRestart();
    m_playing = true;
    return true;
}

void VlcPlayer::stop()
{
    m_playing = false;
}

bool VlcPlayer::close()
{
    if (Callout::threadIsInside(m_gate)) {
        // libVLC cannot stop a player from its own threads, and this thread's callback would
        // wait for itself.
        std::fprintf(stderr, "player: playerClose inside a callback of the same player refused\n");
        return false;
    }
    m_gate.shut();
    m_watchdog.stop();
    m_gate.waitForCallouts();
    m_playing = false;
    if (m_player) {
        libvlc_event_manager_t *events = libvlc_media_player_event_manager(m_player);
        for (libvlc_event_type_t type : WatchedEvents)
            libvlc_event_detach(events, type, &VlcPlayer::onEvent, this);
        // Synchronous: libVLC's threads have ended when it returns, and its audio cleanup
        // has closed the sound output.
        libvlc_media_player_stop(m_player);
        libvlc_media_player_release(m_player);
        m_player = nullptr;
    }
    if (m_media) {
        libvlc_media_release(m_media);
        m_media = nullptr;
    }
    if (m_vlc) {
        libvlc_release(m_vlc);
        m_vlc = nullptr;
    }
    closeAudioOutput();
    return true;
}

const VideoFrame *VlcPlayer::popVideo()
{
    return m_playing ? m_video.pop() : nullptr;
}

void VlcPlayer::announcePicture()
{
    // No lock is held while the consumer runs: it may call any function of this player but
    // playerClose (refused from inside a callback).
    const Callout callout(m_gate);
    if (callout.active() && callout.callbacks().pictureReady)
        callout.callbacks().pictureReady(callout.callbacks().context);
}

unsigned VlcPlayer::renderAudio(void *destination, unsigned bytes, unsigned queuedMs)
{
    return m_audio.render(destination, bytes, queuedMs, m_playing);
}

void VlcPlayer::reportStatus(int code, float value)
{
    const Callout callout(m_gate);
    if (callout.active() && callout.callbacks().statusEvent)
        callout.callbacks().statusEvent(callout.callbacks().context, code, value);
}

void VlcPlayer::reportFailure()
{
    if (m_failureReported.exchange(true))
        return;
    PlayerDebugLog::step(m_playStartedAt, "stream failed");
    reportStatus(PLAYER_STATUS_STREAM_FAILED, 0.0f);
}

void VlcPlayer::openAudioOutput(unsigned sampleRate, unsigned channels)
{
    closeAudioOutput(); // never two outputs at once
    const Callout callout(m_gate);
    if (!callout.active() || !callout.callbacks().audioOpen)
        return;
    m_audioSource.player = this;
    m_audioSource.channels = channels;
    m_outputCallbacks = callout.callbacks();
    m_audioOutput = m_outputCallbacks.audioOpen(m_outputCallbacks.context, sampleRate, channels,
                                                &m_audioSource);
    m_audioOutputOpen = true;
}

void VlcPlayer::closeAudioOutput()
{
    if (!m_audioOutputOpen)
        return;
    void *const output = m_audioOutput;
    m_audioOutput = nullptr;
    m_audioOutputOpen = false;
    // Also after close() began: an output that was opened must be closed, by the callbacks
    // that opened it.
    const Callout callout(m_gate, true);
    if (m_outputCallbacks.audioClose)
        m_outputCallbacks.audioClose(m_outputCallbacks.context, output);
}

// ---- libVLC's callbacks ---------------------------------------------------------------

void VlcPlayer::onEvent(const libvlc_event_t *event, void *opaque)
{
    auto *self = static_cast<VlcPlayer *>(opaque);
    switch (event->type) {
    case libvlc_MediaPlayerBuffering:
        self->m_watchdog.onBuffering(event->u.media_player_buffering.new_cache);
        break;
    case libvlc_MediaPlayerEncounteredError:
    case libvlc_MediaPlayerEndReached:
        // A live stream has no end: its input gave up (an address libVLC cannot open, a
        // socket that failed).
        self->reportFailure();
        break;
    default:
        break;
    }
}

unsigned VlcPlayer::videoFormat(void **opaque, char *chroma, unsigned *width, unsigned *height,
                                unsigned *pitches, unsigned *lines)
{
    auto *self = static_cast<VlcPlayer *>(*opaque);
    return self->m_videoFormat.negotiate(self->m_media, self->m_playStartedAt, chroma, width,
                                         height, pitches, lines);
}

void VlcPlayer::videoCleanup(void *opaque)
{
    static_cast<VlcPlayer *>(opaque)->m_video.clearFormat();
}

void *VlcPlayer::videoLock(void *opaque, void **planes)
{
    static_cast<VlcPlayer *>(opaque)->m_video.beginWrite(planes);
    return nullptr;
}

void VlcPlayer::videoUnlock(void *opaque, void *, void *const *)
{
    static_cast<VlcPlayer *>(opaque)->m_video.endWrite();
}

void VlcPlayer::videoDisplay(void *opaque, void *)
{
    auto *self = static_cast<VlcPlayer *>(opaque);
    const VideoFrameQueue::Displayed shown = self->m_video.display();
    // libVLC does not always report the end of buffering before the first picture is due.
    if (shown != VideoFrameQueue::Displayed::Repeat)
        self->m_watchdog.notePicture();
    if (shown == VideoFrameQueue::Displayed::First) {
        PlayerDebugLog::step(self->m_playStartedAt, "first picture");
        self->m_watchdog.finishFirstRound();
    }
    if (shown != VideoFrameQueue::Displayed::Repeat && self->m_playing)
        self->announcePicture();
}

// The output's rate is the one libVLC announces here, the decoder's: when a stream changes to
// another rate mid-play, libVLC converts the new sound into the announced rate itself. Time
// stamps never decide it: reordered or lost datagrams make them say anything.
int VlcPlayer::audioSetup(void **opaque, char *format, unsigned *rate, unsigned *channels)
{
    auto *self = static_cast<VlcPlayer *>(*opaque);
    if (*rate == 0 || *channels == 0)
        return -1;
    PlayerDebugLog::step(self->m_playStartedAt, "audio format");
    std::memcpy(format, "S16N", 4);
    self->closeAudioOutput(); // before the ring changes its layout under the output
    self->m_audio.setFormat(*rate, *channels);
    self->openAudioOutput(*rate, *channels);
    return 0;
}

void VlcPlayer::audioCleanup(void *opaque)
{
    auto *self = static_cast<VlcPlayer *>(opaque);
    self->closeAudioOutput();
    self->m_audio.setFormat(0, 0);
}

void VlcPlayer::audioPlay(void *opaque, const void *samples, unsigned count, std::int64_t pts)
{
    auto *self = static_cast<VlcPlayer *>(opaque);
    self->m_watchdog.noteSound();
    self->m_audio.push(static_cast<const std::int16_t *>(samples), count, pts);
}

void VlcPlayer::audioFlush(void *opaque, std::int64_t)
{
    static_cast<VlcPlayer *>(opaque)->m_audio.clear();
}
