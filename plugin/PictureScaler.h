#pragma once

#include "player.h"

#include <vector>

struct SwsContext;

// Turns a picture of the player library into 32-bit pixels of the size it is shown at, in one
// pass of libswscale: the conversion to colours and the scaling together. This is the video
// view's path when OpenGL runs on the CPU (Mesa's llvmpipe), where drawing a scaled or
// converted picture costs more than the decoder; the view then only copies the result.
// Keeps its converter and its buffer from one picture to the next, so a steady stream
// allocates nothing.
class PictureScaler
{
public:
    PictureScaler() = default;
    ~PictureScaler();
    PictureScaler(const PictureScaler &) = delete;
    PictureScaler &operator=(const PictureScaler &) = delete;

    // The picture as width x height pixels in the byte order B, G, R, A (alpha opaque), rows of
    // width * 4 bytes, the top row first; valid until the next call. Null for a format it
    // does not know, a size below 1x1 or above the view's limits, or a converter that fails.
    const unsigned char *scale(const PlayerPictureLayout &picture, int width, int height);

    // The same, written into `destination` (rows `pitch` bytes apart) instead of the scaler's
    // own buffer; false where scale() gives null.
    bool scaleInto(const PlayerPictureLayout &picture, int width, int height,
                   unsigned char *destination, int pitch);

    // Frees the converter and the buffer (the view no longer shows pictures).
    void release();

private:
    SwsContext *m_context = nullptr;
    std::vector<unsigned char> m_pixels;
};
