#pragma once

#include <chrono>

struct libvlc_media_t;
class VideoFrameQueue;

// Answers libVLC's decoder when it offers a picture format: which chroma, visible size and plane
// layout it is to write, which the frame queue then takes on. Runs on the decoder thread only.
class VideoFormatNegotiator
{
public:
    // The chroma is fixed at creation (TELORA_PLAYER_CHROMA).
    explicit VideoFormatNegotiator(VideoFrameQueue &video);

    // libVLC's format callback: fills `chroma`, the size and each plane's pitch and lines, and
    // returns the number of picture buffers (1), or 0 to refuse the offer.
    unsigned negotiate(libvlc_media_t *media, std::chrono::steady_clock::time_point since,
                       char *chroma, unsigned *width, unsigned *height, unsigned *pitches,
                       unsigned *lines);

private:
    struct PictureTrack
    {
        unsigned width = 0; // visible size, 0 when unknown
        unsigned height = 0;
        float pixelAspect = 1.0f;
    };
    static PictureTrack videoTrackOf(libvlc_media_t *media);
    static int pictureFormatFromEnvironment();

    VideoFrameQueue &m_video;
    int m_pictureFormat; // PLAYER_PICTURE_*
    int m_staleFormatRefusals = 0;
};
