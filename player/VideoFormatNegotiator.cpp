#include "VideoFormatNegotiator.h"

#include "PlayerDebugLog.h"
#include "VideoFrameQueue.h"
#include "player.h"

#include <vlc/vlc.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {
constexpr unsigned MaxPictureSide = 8192;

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
} // namespace

VideoFormatNegotiator::VideoFormatNegotiator(VideoFrameQueue &video)
    : m_video(video), m_pictureFormat(pictureFormatFromEnvironment())
{
}

unsigned VideoFormatNegotiator::negotiate(libvlc_media_t *media,
                                          std::chrono::steady_clock::time_point since, char *chroma,
                                          unsigned *width, unsigned *height, unsigned *pitches,
                                          unsigned *lines)
{
    if (isHardwareSurface(chroma)) {
        PlayerDebugLog::step(since, "video format: hardware surface refused");
        return 0;
    }
    PlayerDebugLog::step(since, "video format");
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
    PictureTrack track = videoTrackOf(media);
    for (int attempt = 0; attempt < TrackWaitSteps && track.width == 0; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(TrackWaitStepMs));
        track = videoTrackOf(media);
    }
    if (!fits(track) && m_staleFormatRefusals < MaxStaleFormatRefusals) {
        ++m_staleFormatRefusals;
        PlayerDebugLog::step(since, "video format: description stale, refused");
        return 0;
    }
    m_staleFormatRefusals = 0;
    if (PlayerDebugLog::enabled()) {
        const std::string step = "video format: offered " + std::to_string(*width) + "x" +
                                 std::to_string(*height) + ", visible " +
                                 std::to_string(track.width) + "x" + std::to_string(track.height);
        PlayerDebugLog::step(since, step.c_str());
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
        VideoFrame::layoutOf(m_pictureFormat, *width, *height, nullptr);
    std::memcpy(chroma, m_pictureFormat == PLAYER_PICTURE_I420 ? "I420" : "RV32", 4);
    for (int plane = 0; plane < layout.planeCount; ++plane) {
        pitches[plane] = unsigned(layout.pitches[plane]);
        lines[plane] = unsigned(layout.planeHeights[plane]);
    }
    m_video.setFormat(m_pictureFormat, *width, *height, track.pixelAspect);
    return 1;
}

VideoFormatNegotiator::PictureTrack VideoFormatNegotiator::videoTrackOf(libvlc_media_t *media)
{
    PictureTrack picture;
    libvlc_media_track_t **tracks = nullptr;
    const unsigned count = libvlc_media_tracks_get(media, &tracks);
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

// The chroma libVLC hands pictures over in. I420 is what the decoder produces, so libVLC
// converts nothing and the view's shader turns it into colours while it draws; bench/playback
// measured it cheapest of the whole path (TELORA_PLAYER_CHROMA=RV32 selects 32-bit RGB, to
// measure the other candidate).
int VideoFormatNegotiator::pictureFormatFromEnvironment()
{
    const char *value = std::getenv("TELORA_PLAYER_CHROMA");
    if (value && std::strcmp(value, "RV32") == 0)
        return PLAYER_PICTURE_BGRX;
    return PLAYER_PICTURE_I420;
}
