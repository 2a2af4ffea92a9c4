#pragma once

#include "player.h"

#include <QRect>
#include <QSize>

// One way for the video view to put its pictures on screen. The view hands each picture over
// when it comes (take), while the library's picture is still valid, and asks for the last one
// to be drawn when it is due and whenever the window shows again (draw).
// GUI thread; the drawers that use OpenGL expect the view's context current in every call,
// from construction to destruction.
class PictureDrawer
{
public:
    virtual ~PictureDrawer() = default;

    // Takes the picture in, to be shown in `target` (device pixels, the top left at 0,0) of a
    // surface of `surface` pixels. False when this drawer cannot take it; the view then hands
    // it to the next one.
    virtual bool take(const PlayerPictureLayout &picture, const QRect &target,
                      const QSize &surface) = 0;

    // Draws the picture last taken into `target` of a surface of `surface` pixels, black
    // around it. The target is where the picture belongs now: the surface may have changed
    // size since the picture was taken.
    virtual void draw(const QRect &target, const QSize &surface) = 0;

    // The view has no player for now: frees what only a next picture would need, and keeps
    // what draws the last one.
    virtual void idle() {}

    // True when draw() belongs inside OpenGL's paint cycle (the view's paintGL, then a buffer
    // swap); false when it puts the picture into the window itself.
    virtual bool drawsWithOpenGL() const { return true; }
};
