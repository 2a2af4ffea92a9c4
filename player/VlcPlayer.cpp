#include "VlcPlayer.h"

#include <vlc/vlc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {
// Multicast MPEG-TS as head-ends send it: bare in UDP datagrams, or in RTP packets (with
// sequence numbers, which libVLC's RTP input uses to put reordered packets back in order).
constexpr const char *StreamPrefixes[] = {"udp://@", "rtp://@"};

// How long libVLC buffers a live stream before it plays, in milliseconds: the delay behind the
// live picture, paid again on every zap. bench/player-latency measured 100 to 500 ms as equally
// smooth on a loopback channel (about 24 of 25 fps, no sound underruns) and 1000 ms (libVLC's
// default) as worse; bench/zap put 100 ms at 74 ms above ffmpeg's own time to a first picture
// and 300 ms at 204 ms above it, with no underrun in 60 s of 720p50 playback either way.
constexpr int DefaultNetworkCachingMs = 100;

int networkCachingMs()
{
    // An override for latency measurements.
    if (const char *value = std::getenv("TELORA_PLAYER_NETWORK_CACHING")) {
        const int ms = std::atoi(value);
        if (ms > 0 && ms <= 10000)
            return ms;
    }
    return DefaultNetworkCachingMs;
}

// The port of "host:port" or "[v6 address]:port" is a number from 1 to 65535 when it is
// given. libVLC would take port 0 as any free port, on which no stream can ever arrive.
bool hasUsablePort(const std::string &endpoint)
{
    const std::size_t hostEnd = endpoint.compare(0, 1, "[") == 0 ? endpoint.find(']') : 0;
    if (hostEnd == std::string::npos)
        return false;
    const std::size_t colon = endpoint.find(':', hostEnd);
    if (colon == std::string::npos)
        return true; // libVLC's default port
    const std::string port = endpoint.substr(colon + 1);
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long number = std::strtol(port.c_str(), nullptr, 10);
    return number >= 1 && number <= 65535;
}

// The length of the stream prefix `url` begins with, or 0.
std::size_t streamPrefixLength(const char *url)
{
    for (const char *prefix : StreamPrefixes) {
        const std::size_t length = std::strlen(prefix);
        if (std::strncmp(url, prefix, length) == 0)
            return length;
    }
    return 0;
}

bool isStreamAddress(const char *url)
{
    const std::size_t prefix = url ? streamPrefixLength(url) : 0;
    if (prefix == 0)
        return false;
    // libVLC reads the address as it is; control characters would only confuse its parser.
    for (const char *c = url; *c; ++c) {
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f)
            return false;
    }
    return hasUsablePort(url + prefix);
}

constexpr unsigned MaxPictureSide = 8192;

constexpr libvlc_event_type_t WatchedEvents[] = {
    libvlc_MediaPlayerBuffering, libvlc_MediaPlayerEncounteredError, libvlc_MediaPlayerEndReached};

// libVLC's decoder first offers the pictures of each hardware decoder it knows (VA-API "VAOP",
// "VAO0"; VDPAU "VDV0", "VDV2", "VDV4"), each in a video output of its own, before it decodes
// in software. Those surfaces cannot be read back into RGBA here, and libVLC would search all
// its converters before it gives up on each: refusing them at once saves a good part of a
// second before the first picture.
bool isHardwareSurface(const char *chroma)
{
    return std::strncmp(chroma, "VA", 2) == 0 || std::strncmp(chroma, "VD", 2) == 0;
}

constexpr int TrackWaitSteps = 50;
constexpr int TrackWaitStepMs = 10;
// The decoder pads a picture by less than this on each side (macroblock rows and alignment).
constexpr unsigned MaxDecoderPadding = 64;
constexpr int MaxStaleFormatRefusals = 50; // pictures, two seconds at 25 per second

// Whether a visible size described by the track can be the offered padded one.
bool visibleFitsPadded(unsigned visibleWidth, unsigned visibleHeight, unsigned paddedWidth,
                       unsigned paddedHeight)
{
    return visibleWidth > 0 && visibleHeight > 0 && visibleWidth <= paddedWidth &&
           visibleHeight <= paddedHeight && paddedWidth - visibleWidth < MaxDecoderPadding &&
           paddedHeight - visibleHeight < MaxDecoderPadding;
}

// The chroma libVLC hands pictures over in. I420 is what the decoder produces, so libVLC
// converts nothing and the view's shader turns it into colours while it draws; bench/playback
// measured it cheapest of the whole path (TELORA_PLAYER_CHROMA=RV32 selects 32-bit RGB, to
// measure the other candidate).
int pictureFormatFromEnvironment()
{
    const char *value = std::getenv("TELORA_PLAYER_CHROMA");
    if (value && std::strcmp(value, "RV32") == 0)
        return PLAYER_PICTURE_BGRX;
    return PLAYER_PICTURE_I420;
}

// Without a new picture or sound for this long during playback, the signal is lost.
constexpr std::int64_t LostSignalUs = 2000000;
// While it is lost, the consumer hears that the player still waits this often.
constexpr std::int64_t LostSignalProgressUs = 1000000;
constexpr int WatchdogStepMs = 100;

std::int64_t steadyNowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool debugEnabled()
{
    static const bool enabled = std::getenv("TELORA_PLAYER_DEBUG") != nullptr;
    return enabled;
}

// A step of starting a stream, with the time since the media player was told to play, on
// standard error beside libVLC's own log.
void debugStep(std::chrono::steady_clock::time_point since, const char *step)
{
    if (!debugEnabled())
        return;
    const auto elapsed = std::chrono::steady_clock::now() - since;
    std::fprintf(stderr, "player: %lld ms %s\n",
                 static_cast<long long>(
                     std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()),
                 step);
}
} // namespace

// One call out of the library, made with no lock held: while it lives, close() waits for it,
// and its thread is known to be inside a callback of the player (a close from there would wait
// for itself).
class VlcPlayer::Callout
{
public:
    // An output opened must be closed, also while the player closes: `evenWhenClosed`.
    explicit Callout(VlcPlayer &player, bool evenWhenClosed = false) : m_player(player)
    {
        std::lock_guard<std::mutex> lock(player.m_callbackMutex);
        if (player.m_closed && !evenWhenClosed)
            return;
        m_callbacks = player.m_callbacks;
        m_active = true;
        ++player.m_calloutsRunning;
        m_outer = t_innermost;
        t_innermost = this;
    }

    ~Callout()
    {
        if (!m_active)
            return;
        t_innermost = m_outer;
        std::lock_guard<std::mutex> lock(m_player.m_callbackMutex);
        if (--m_player.m_calloutsRunning == 0)
            m_player.m_calloutsDone.notify_all();
    }

    Callout(const Callout &) = delete;
    Callout &operator=(const Callout &) = delete;

    bool active() const { return m_active; }
    const PlayerCallbacks &callbacks() const { return m_callbacks; }

    static bool threadIsInside(const VlcPlayer *player)
    {
        for (const Callout *callout = t_innermost; callout; callout = callout->m_outer) {
            if (&callout->m_player == player)
                return true;
        }
        return false;
    }

private:
    static thread_local const Callout *t_innermost;

    VlcPlayer &m_player;
    PlayerCallbacks m_callbacks{};
    bool m_active = false;
    const Callout *m_outer = nullptr;
};

thread_local const VlcPlayer::Callout *VlcPlayer::Callout::t_innermost = nullptr;

VlcPlayer::VlcPlayer() : m_pictureFormat(pictureFormatFromEnvironment()), m_audio(&libvlc_clock) {}

VlcPlayer *VlcPlayer::open(const char *url)
{
    if (!isStreamAddress(url))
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

// One libVLC instance serves every stream of the process and lives as long as it: an instance
// of its own per stream loaded and unloaded libVLC's modules again on every zap, and left some
// of their memory behind each time. Each player holds a reference of its own.
libvlc_instance_t *VlcPlayer::sharedInstance()
{
    static libvlc_instance_t *const instance = [] {
        // No window, no interface, no sound device of libVLC's own: everything comes back to
        // us through callbacks. Decoding stays in software: a hardware surface cannot be read
        // back into memory here. The decoder writes straight into the pictures of libVLC's
        // pool (direct rendering), which spares a copy of every picture on its thread.
        std::vector<const char *> arguments = {
            "--no-xlib",          "--ignore-config",   "--no-video-title-show",
            "--no-osd",           "--no-spu",          "--no-stats",
            "--no-lua",           "--avcodec-hw=none", "--avcodec-dr",
            "--codec=avcodec,any"};
        // libVLC's own log on standard error, for finding out why a stream does not play.
        arguments.push_back(debugEnabled() ? "-vv" : "--quiet");
        return libvlc_new(int(arguments.size()), arguments.data());
    }();
    if (instance)
        libvlc_retain(instance);
    return instance;
}

bool VlcPlayer::create(const char *url)
{
    m_vlc = sharedInstance();
    if (!m_vlc)
        return false;
    m_media = libvlc_media_new_location(m_vlc, url);
    if (!m_media)
        return false;
    const std::string caching = ":network-caching=" + std::to_string(networkCachingMs());
    libvlc_media_add_option(m_media, caching.c_str());
    // A datagram lost on the way takes a few transport packets with it. When the demultiplexer
    // checks their continuity counters, it marks what follows as a discontinuity: the sound's
    // packetizer then throws away everything up to the next time stamp (a tenth of a second
    // and more for each loss), and damaged pictures are dropped whole. Unchecked, the
    // packetizer loses only the frames the missing bytes belonged to and the decoder conceals
    // the damaged parts of a picture: bench/impairment measured 99 % of the sound heard at 1 %
    // loss instead of 96 %, and 24.7 pictures a second of 25 instead of 19.5.
    libvlc_media_add_option(m_media, ":no-ts-cc-check");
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
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    if (!m_closed)
        m_callbacks = callbacks;
}

bool VlcPlayer::startBuffering()
{
    if (!m_player)
        return false;
    if (m_mediaStarted.exchange(true))
        return true;
    m_playStartedAt = std::chrono::steady_clock::now();
    debugStep(m_playStartedAt, "play");
    if (libvlc_media_player_play(m_player) != 0) {
        m_mediaStarted = false;
        return false;
    }
    startWatchdog();
    return true;
}

bool VlcPlayer::start()
{
    if (!startBuffering())
        return false;
    // A stream that was stopped has been quiet for the consumer's own reasons.
    if (!m_playing)
        m_quietSince = steadyNowUs();
    m_playing = true;
    return true;
}

void VlcPlayer::stop()
{
    m_playing = false;
}

bool VlcPlayer::close()
{
    if (Callout::threadIsInside(this)) {
        // libVLC cannot stop a player from its own threads, and this thread's callback would
        // wait for itself.
        std::fprintf(stderr, "player: playerClose inside a callback of the same player refused\n");
        return false;
    }
    {
        std::unique_lock<std::mutex> lock(m_callbackMutex);
        m_closed = true;
    }
    stopWatchdog();
    {
        std::unique_lock<std::mutex> lock(m_callbackMutex);
        m_calloutsDone.wait(lock, [this] { return m_calloutsRunning == 0; });
    }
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
    const Callout callout(*this);
    if (callout.active() && callout.callbacks().pictureReady)
        callout.callbacks().pictureReady(callout.callbacks().context);
}

unsigned VlcPlayer::renderAudio(void *destination, unsigned bytes, unsigned queuedMs)
{
    return m_audio.render(destination, bytes, queuedMs, m_playing);
}

void VlcPlayer::reportStatus(int code, float value)
{
    const Callout callout(*this);
    if (callout.active() && callout.callbacks().statusEvent)
        callout.callbacks().statusEvent(callout.callbacks().context, code, value);
}

void VlcPlayer::reportFailure()
{
    if (m_failureReported.exchange(true))
        return;
    debugStep(m_playStartedAt, "stream failed");
    reportStatus(PLAYER_STATUS_STREAM_FAILED, 0.0f);
}

// libVLC's own buffering events make the round that starts the stream. Once that round has
// ended, later ones (libVLC buffers again when a slow decoder falls behind at the start) would
// make the consumer start playing a second time: only a lost signal starts another round.
void VlcPlayer::onBuffering(float percent)
{
    if (m_firstRoundDone)
        return;
    m_pendingProgress = percent;
    if (percent >= 100.0f)
        m_firstRoundComplete = true;
    wakeWatchdog();
}

void VlcPlayer::finishBufferingRound()
{
    if (m_firstRoundDone || m_firstRoundComplete.exchange(true))
        return;
    wakeWatchdog();
}

void VlcPlayer::startWatchdog()
{
    m_watchdog = std::thread([this] { watchSignal(); });
}

void VlcPlayer::stopWatchdog()
{
    {
        std::lock_guard<std::mutex> lock(m_watchdogMutex);
        m_watchdogStop = true;
    }
    m_watchdogWake.notify_all();
    if (m_watchdog.joinable())
        m_watchdog.join();
}

void VlcPlayer::wakeWatchdog()
{
    {
        std::lock_guard<std::mutex> lock(m_watchdogMutex);
        m_watchdogWork = true;
    }
    m_watchdogWake.notify_one();
}

// Every buffering round is reported from this thread, so that the consumer hears each round's
// events in order: the first round as libVLC's input and the first picture (on two other
// threads) tell its progress and end, and the rounds of a lost signal. The signal is lost when
// neither a new picture nor sound has come for a while during playback: the consumer then hears
// progress 0 once a second while it waits, until a picture comes again (sound, for a stream
// without pictures).
void VlcPlayer::watchSignal()
{
    bool firstRoundBegun = false;
    std::int64_t lostAt = 0; // when the current lost-signal round began; 0: none
    std::int64_t lastProgressAt = 0;
    std::unique_lock<std::mutex> lock(m_watchdogMutex);
    for (;;) {
        m_watchdogWake.wait_for(lock, std::chrono::milliseconds(WatchdogStepMs),
                                [this] { return m_watchdogStop || m_watchdogWork; });
        if (m_watchdogStop)
            break;
        m_watchdogWork = false;
        lock.unlock();
        const std::int64_t now = steadyNowUs();
        const std::int64_t picture = m_lastPictureAt;
        const std::int64_t sound = m_lastSoundAt;
        if (m_failureReported) {
            // Nothing more comes from this stream.
        } else if (!m_firstRoundDone) {
            const float progress = m_pendingProgress.exchange(-1.0f);
            const bool complete = m_firstRoundComplete;
            if (progress >= 0.0f && !complete) {
                if (!firstRoundBegun)
                    debugStep(m_playStartedAt, "buffering");
                firstRoundBegun = true;
                reportStatus(PLAYER_STATUS_BUFFERING, progress);
            } else if (complete) {
                if (!firstRoundBegun)
                    reportStatus(PLAYER_STATUS_BUFFERING, 100.0f); // came complete at once
                m_firstRoundDone = true;
                m_quietSince = now;
                debugStep(m_playStartedAt, "buffering done");
                reportStatus(PLAYER_STATUS_BUFFERING_DONE, 0.0f);
            }
        } else if (lostAt != 0) {
            const bool back = picture > lostAt || (picture == 0 && sound > lostAt);
            if (back) {
                lostAt = 0;
                m_quietSince = now;
                debugStep(m_playStartedAt, "signal back");
                reportStatus(PLAYER_STATUS_BUFFERING, 100.0f);
                reportStatus(PLAYER_STATUS_BUFFERING_DONE, 0.0f);
            } else if (now - lastProgressAt >= LostSignalProgressUs) {
                lastProgressAt = now;
                reportStatus(PLAYER_STATUS_BUFFERING, 0.0f);
            }
        } else if (m_playing && (picture != 0 || sound != 0)) {
            const std::int64_t lastSign = std::max({picture, sound, m_quietSince.load()});
            if (now - lastSign >= LostSignalUs) {
                lostAt = now;
                lastProgressAt = now;
                debugStep(m_playStartedAt, "signal lost");
                reportStatus(PLAYER_STATUS_BUFFERING, 0.0f);
            }
        }
        lock.lock();
    }
}

void VlcPlayer::openAudioOutput(unsigned sampleRate, unsigned channels)
{
    closeAudioOutput(); // never two outputs at once
    const Callout callout(*this);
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
    const Callout callout(*this, true);
    if (m_outputCallbacks.audioClose)
        m_outputCallbacks.audioClose(m_outputCallbacks.context, output);
}

VlcPlayer::PictureTrack VlcPlayer::videoTrack() const
{
    PictureTrack picture;
    libvlc_media_track_t **tracks = nullptr;
    const unsigned count = libvlc_media_tracks_get(m_media, &tracks);
    for (unsigned i = 0; i < count; ++i) {
        const libvlc_media_track_t *track = tracks[i];
        if (track->i_type != libvlc_track_video || !track->video)
            continue;
        picture.width = track->video->i_width;
        picture.height = track->video->i_height;
        if (track->video->i_sar_num > 0 && track->video->i_sar_den > 0)
            picture.pixelAspect = float(track->video->i_sar_num) / float(track->video->i_sar_den);
        break;
    }
    if (tracks)
        libvlc_media_tracks_release(tracks, count);
    return picture;
}

// ---- libVLC's callbacks ---------------------------------------------------------------

void VlcPlayer::onEvent(const libvlc_event_t *event, void *opaque)
{
    auto *self = static_cast<VlcPlayer *>(opaque);
    switch (event->type) {
    case libvlc_MediaPlayerBuffering:
        self->onBuffering(event->u.media_player_buffering.new_cache);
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
    if (isHardwareSurface(chroma)) {
        debugStep(self->m_playStartedAt, "video format: hardware surface refused");
        return 0;
    }
    debugStep(self->m_playStartedAt, "video format");
    // libVLC offers the decoder's padded size (and would stretch the picture into it); the
    // visible size reaches the track description as soon as the input thread passes on the
    // next packet, so it is waited for a short while. After a format change the description
    // may still hold the previous stream's size, and waiting here does not help (on a single
    // processor it is brought up to date only after this call returns). Refused, the decoder
    // asks again with its next picture, by when the description has caught up; after many
    // refusals the padded size is taken rather than no picture at all.
    const auto fits = [width, height](const PictureTrack &candidate) {
        return visibleFitsPadded(candidate.width, candidate.height, *width, *height);
    };
    PictureTrack track = self->videoTrack();
    for (int attempt = 0; attempt < TrackWaitSteps && track.width == 0; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(TrackWaitStepMs));
        track = self->videoTrack();
    }
    if (!fits(track) && self->m_staleFormatRefusals < MaxStaleFormatRefusals) {
        ++self->m_staleFormatRefusals;
        debugStep(self->m_playStartedAt, "video format: description stale, refused");
        return 0;
    }
    self->m_staleFormatRefusals = 0;
    if (debugEnabled()) {
        const std::string step = "video format: offered " + std::to_string(*width) + "x" +
                                 std::to_string(*height) + ", visible " +
                                 std::to_string(track.width) + "x" + std::to_string(track.height);
        debugStep(self->m_playStartedAt, step.c_str());
    }
    if (fits(track)) {
        *width = track.width;
        *height = track.height;
    } else {
        track = PictureTrack();
    }
    if (*width == 0 || *height == 0 || *width > MaxPictureSide || *height > MaxPictureSide)
        return 0;
    const PlayerPictureLayout layout =
        VideoFrame::layoutOf(self->m_pictureFormat, *width, *height, nullptr);
    std::memcpy(chroma, self->m_pictureFormat == PLAYER_PICTURE_I420 ? "I420" : "RV32", 4);
    for (int plane = 0; plane < layout.planeCount; ++plane) {
        pitches[plane] = unsigned(layout.pitches[plane]);
        lines[plane] = unsigned(layout.planeHeights[plane]);
    }
    self->m_video.setFormat(self->m_pictureFormat, *width, *height, track.pixelAspect);
    return 1;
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
        self->m_lastPictureAt = steadyNowUs();
    if (shown == VideoFrameQueue::Displayed::First) {
        debugStep(self->m_playStartedAt, "first picture");
        self->finishBufferingRound();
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
    debugStep(self->m_playStartedAt, "audio format");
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
    self->m_lastSoundAt = steadyNowUs();
    self->m_audio.push(static_cast<const std::int16_t *>(samples), count, pts);
}

void VlcPlayer::audioFlush(void *opaque, std::int64_t)
{
    static_cast<VlcPlayer *>(opaque)->m_audio.clear();
}
