#pragma once

#include "PictureDrawer.h"
#include "PictureScaler.h"
#include "PictureTextures.h"

#include <QOpenGLFunctions>

#include <memory>

class QOpenGLExtraFunctions;

// Draws pictures when OpenGL runs on the CPU but the window system offers no cheaper way: the
// picture is converted and scaled to its place in one pass (PictureScaler), uploaded, and
// copied into the window by a framebuffer blit, which Mesa does as a plain copy. Every pixel a
// textured quad draws would cost more there than the scaler.
class BlitDrawer : public PictureDrawer
{
public:
    // Null unless the context can blit between framebuffers.
    static std::unique_ptr<BlitDrawer> create();
    ~BlitDrawer() override;

    bool take(const PlayerPictureLayout &picture, const QRect &target,
              const QSize &surface) override;
    void idle() override { m_scaler.release(); }
    void draw(const QRect &target, const QSize &surface) override;

private:
    explicit BlitDrawer(QOpenGLExtraFunctions *extra);
    bool attachReadFramebuffer();

    QOpenGLFunctions m_gl;
    QOpenGLExtraFunctions *const m_extra;
    PictureScaler m_scaler;
    PictureTextures m_texture;
    unsigned m_readFramebuffer = 0;
    unsigned m_framebufferTexture = 0; // the texture attached to m_readFramebuffer
    bool m_failed = false;
};
