#include "PictureScaler.h"

#include "PluginTrace.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

constexpr int maximumExtent = 8192;

AVPixelFormat sourceFormatOf(const PlayerPictureLayout &picture)
{
    switch (picture.format) {
    case PLAYER_PICTURE_I420:
        return picture.planeCount == 3 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_NONE;
    case PLAYER_PICTURE_BGRX:
        return picture.planeCount == 1 ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_NONE;
    case PLAYER_PICTURE_RGBA:
        return picture.planeCount == 1 ? AV_PIX_FMT_RGBA : AV_PIX_FMT_NONE;
    default:
        return AV_PIX_FMT_NONE;
    }
}

bool fits(int width, int height)
{
    return width > 0 && height > 0 && width <= maximumExtent && height <= maximumExtent;
}

} // namespace

PictureScaler::~PictureScaler()
{
    release();
}

const unsigned char *PictureScaler::scale(const PlayerPictureLayout &picture, int width, int height)
{
    if (!fits(width, height))
        return nullptr;
    m_pixels.resize(size_t(width) * size_t(height) * 4);
    return scaleInto(picture, width, height, m_pixels.data(), width * 4) ? m_pixels.data()
                                                                         : nullptr;
}

bool PictureScaler::scaleInto(const PlayerPictureLayout &picture, int width, int height,
                              unsigned char *destination, int pitch)
{
    const AVPixelFormat source = sourceFormatOf(picture);
    if (source == AV_PIX_FMT_NONE || !fits(picture.width, picture.height) || !fits(width, height))
        return false;
    // Reduced pictures (the page's player is usually smaller than the channel) take
    // libswscale's fast bilinear scaler: two taps, as the shader's linear sampling had, at two
    // thirds of the cost of the averaging one. Enlarged ones take the ordinary bilinear one,
    // which costs about the same there and shows softer edges.
    const bool reduced = width <= picture.width && height <= picture.height;
    m_context = sws_getCachedContext(
        m_context, picture.width, picture.height, source, width, height, AV_PIX_FMT_BGRA,
        reduced ? SWS_FAST_BILINEAR : SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_context) {
        pluginTrace("PictureScaler: no converter from %dx%d to %dx%d", picture.width,
                    picture.height, width, height);
        return false;
    }
    // libswscale reads four plane pointers and pitches, the layout has three.
    const uint8_t *sourcePlanes[4] = {};
    int sourcePitches[4] = {};
    for (int plane = 0; plane < picture.planeCount; ++plane) {
        sourcePlanes[plane] = picture.planes[plane];
        sourcePitches[plane] = picture.pitches[plane];
    }
    uint8_t *const destinations[4] = {destination, nullptr, nullptr, nullptr};
    const int destinationPitches[4] = {pitch, 0, 0, 0};
    const int rows = sws_scale(m_context, sourcePlanes, sourcePitches, 0, picture.height,
                               destinations, destinationPitches);
    return rows == height;
}

void PictureScaler::release()
{
    sws_freeContext(m_context);
    m_context = nullptr;
    m_pixels.clear();
    m_pixels.shrink_to_fit();
}
