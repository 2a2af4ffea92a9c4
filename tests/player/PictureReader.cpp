/*
 * Converts a picture described by a PlayerPictureLayout into tightly packed RGBA bytes. toRgba
 * first asks isReadable whether the format is one of the three handled and every plane is present
 * and large enough. It then walks the picture row by row, converting I420 through the BT.601
 * formula and copying RGBA or BGRX bytes with red and blue swapped as needed.
 */
#include "PictureReader.h"

#include <algorithm>
#include <cstdint>

namespace {
std::uint8_t clampByte(int value)
{
    return std::uint8_t(std::clamp(value, 0, 255));
}

// BT.601, limited range, in 8.8 fixed point, as the view's shader reads it.
void yuvToRgb(int y, int u, int v, std::uint8_t *rgba)
{
    // 298/256 stretches limited-range luma 16..235 to 0..255, and the 128 rounds the later shift:
    // y 16 with neutral chroma gives 128 >> 8 = 0, and y 235 gives 65390 >> 8 = 255.
    const int c = 298 * (y - 16) + 128;
    const int d = u - 128;
    const int e = v - 128;
    rgba[0] = clampByte((c + 409 * e) >> 8);
    rgba[1] = clampByte((c - 100 * d - 208 * e) >> 8);
    rgba[2] = clampByte((c + 516 * d) >> 8);
    rgba[3] = 255;
}
} // namespace

QByteArray PictureReader::toRgba(const PlayerPictureLayout &layout)
{
    if (!isReadable(layout))
        return QByteArray();
    QByteArray rgba(layout.width * layout.height * 4, Qt::Uninitialized);
    auto *out = reinterpret_cast<std::uint8_t *>(rgba.data());
    for (int y = 0; y < layout.height; ++y) {
        // Output rows have no padding; the offset is computed in ptrdiff_t rather than multiplied
        // in int.
        std::uint8_t *row = out + std::ptrdiff_t(y) * layout.width * 4;
        if (layout.format == PLAYER_PICTURE_I420) {
            const std::uint8_t *luma = layout.planes[0] + y * layout.pitches[0];
            // Each chroma sample covers two rows and two columns of luma, hence y / 2 here and x /
            // 2 below.
            const std::uint8_t *u = layout.planes[1] + (y / 2) * layout.pitches[1];
            const std::uint8_t *v = layout.planes[2] + (y / 2) * layout.pitches[2];
            for (int x = 0; x < layout.width; ++x)
                yuvToRgb(luma[x], u[x / 2], v[x / 2], row + 4 * x);
        } else {
            const std::uint8_t *in = layout.planes[0] + y * layout.pitches[0];
            const bool swap = layout.format == PLAYER_PICTURE_BGRX;
            for (int x = 0; x < layout.width; ++x) {
                const std::uint8_t *from = in + 4 * x;
                std::uint8_t *pixel = row + 4 * x;
                pixel[0] = from[swap ? 2 : 0];
                pixel[1] = from[1];
                pixel[2] = from[swap ? 0 : 2];
                // Alpha is always 255: the fourth source byte is never read.
                pixel[3] = 255;
            }
        }
    }
    return rgba;
}

bool PictureReader::isReadable(const PlayerPictureLayout &layout)
{
    const bool planar = layout.format == PLAYER_PICTURE_I420;
    if ((!planar && layout.format != PLAYER_PICTURE_RGBA && layout.format != PLAYER_PICTURE_BGRX) ||
        layout.planeCount != (planar ? 3 : 1) || layout.width <= 0 || layout.height <= 0)
        return false;
    for (int plane = 0; plane < layout.planeCount; ++plane) {
        // I420 chroma planes are half size rounded up, so a width of 5 needs 3 samples a row. The
        // pitch must hold a whole row: one byte per sample for I420, four per pixel otherwise.
        const int samples = plane == 0 ? layout.width : (layout.width + 1) / 2;
        const int rows = plane == 0 ? layout.height : (layout.height + 1) / 2;
        const int bytes = planar ? samples : samples * 4;
        if (!layout.planes[plane] || layout.planeWidths[plane] < samples ||
            layout.planeHeights[plane] < rows || layout.pitches[plane] < bytes)
            return false;
    }
    return true;
}
