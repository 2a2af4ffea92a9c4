#pragma once

// Where the video picture goes in the view: the corners of the textured quad in normalised
// device coordinates (x and y from -1 to 1, y up) and the texture extents it shows.
struct VideoQuad
{
    float left = -1;
    float right = 1;
    float top = 1;
    float bottom = -1;
    float u = 0;
    float v = 0;
};

// Fits a videoWidth x videoHeight picture of the given pixel aspect into the widget with its
// display aspect kept: bars above and below when the widget is narrower than the picture,
// left and right otherwise. The texture has the picture's size; its last row and column are
// cut at their start, as the view has always drawn them.
VideoQuad videoQuad(int videoWidth, int videoHeight, float pixelAspect, int widgetWidth,
                    int widgetHeight);
