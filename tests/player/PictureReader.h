#pragma once

#include "player.h"

#include <QByteArray>

// Reads a picture the library hands out, in place through its layout, as rows of red, green,
// blue and alpha bytes without padding, so that the tests can check its colours.
class PictureReader
{
public:
    // Empty when the layout does not describe a readable picture: a format the library does not
    // hand out, or planes that are missing or narrower than the picture.
    static QByteArray toRgba(const PlayerPictureLayout &layout);

private:
    static bool isReadable(const PlayerPictureLayout &layout);
};
