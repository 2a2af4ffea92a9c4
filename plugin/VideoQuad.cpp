/*
 * Fits the picture into the widget. u and v come from the picture size alone. Then the widget's
 * aspect over the picture's display aspect decides which pair of corners moves in.
 */
#include "VideoQuad.h"

#include <cmath>

VideoQuad videoQuad(int videoWidth, int videoHeight, float pixelAspect, int widgetWidth,
                    int widgetHeight)
{
    VideoQuad quad;
    if (videoWidth > 0)
        quad.u = float(videoWidth - 1) / float(videoWidth);
    if (videoHeight > 0)
        quad.v = float(videoHeight - 1) / float(videoHeight);
    // A library that reports no usable aspect gets square pixels.
    const double aspect = std::isfinite(pixelAspect) && pixelAspect > 0 ? pixelAspect : 1.0;
    if (videoWidth <= 0 || videoHeight <= 0 || widgetWidth <= 0 || widgetHeight <= 0)
        return quad;
    // For example, 640 x 480 with square pixels in an 800 x 400 widget gives (480 * 2) / 640 =
    // 1.5, so x spans -0.667 to 0.667.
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
