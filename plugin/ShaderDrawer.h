#pragma once

#include "PictureDrawer.h"
#include "PictureTextures.h"

#include <QOpenGLFunctions>

#include <memory>

class QOpenGLShaderProgram;

// Draws pictures the way of a graphics card: the picture is uploaded from the library's memory
// into textures and drawn as one letterboxed quad; planar YUV becomes colours in a small
// fragment shader. Takes every picture format the library hands out.
class ShaderDrawer : public PictureDrawer
{
public:
    ShaderDrawer();
    ~ShaderDrawer() override;

    bool take(const PlayerPictureLayout &picture, const QRect &target,
              const QSize &surface) override;
    void draw(const QRect &target, const QSize &surface) override;

private:
    bool bindYuvProgram();

    QOpenGLFunctions m_gl;
    PictureTextures m_textures;
    std::unique_ptr<QOpenGLShaderProgram> m_yuvProgram;
    bool m_yuvProgramFailed = false;
    int m_videoWidth = 0;
    int m_videoHeight = 0;
    float m_pixelAspect = 1.0f;
};
