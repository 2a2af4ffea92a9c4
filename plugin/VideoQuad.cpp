#include "VideoQuad.h"

#include <cmath>

int textureExtent(int extent)
{
    int power = 1;
    while (power < extent && power < (1 << 30))
        power *= 2;
    return power;
}

VideoQuad videoQuad(int videoWidth, int videoHeight, float pixelAspect, int widgetWidth,
                    int widgetHeight)
{
    VideoQuad quad;
    quad.u = float(videoWidth - 1) / float(textureExtent(videoWidth));
    quad.v = float(videoHeight - 1) / float(textureExtent(videoHeight));
    // A library that reports no usable aspect gets square pixels.
    const double aspect = std::isfinite(pixelAspect) && pixelAspect > 0 ? pixelAspect : 1.0;
    if (videoWidth <= 0 || videoHeight <= 0 || widgetWidth <= 0 || widgetHeight <= 0)
        return quad;
    const double ratio = (double(videoHeight) * widgetWidth / widgetHeight) / videoWidth / aspect;
    if (ratio < 1) {
        quad.top = float(ratio);
        quad.bottom = float(-ratio);
    } else {
        quad.left = float(-1 / ratio);
        quad.right = float(1 / ratio);
    }
    return quad;
}
