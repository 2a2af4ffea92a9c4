/*
 * Draws the latest video picture with fixed-function OpenGL. take uploads the picture into
 * textures and records its size and pixel aspect. draw clears the surface and binds either one
 * texture or, for I420, three plane textures behind a YUV-to-RGB fragment shader. It then draws
 * the quad that videoQuad places on the surface.
 */
#include "ShaderDrawer.h"

#include "PluginTrace.h"
#include "VideoQuad.h"

#include <QOpenGLShaderProgram>

#include <GL/gl.h>

namespace {

// BT.601, limited range: the colours libVLC's own conversion to RGB gives.
const char yuvShader[] = R"(
uniform sampler2D planeY;
uniform sampler2D planeU;
uniform sampler2D planeV;
void main()
{
    vec2 at = gl_TexCoord[0].st;
    float y = 1.1643836 * (texture2D(planeY, at).r - 0.0627451);
    float u = texture2D(planeU, at).r - 0.5019608;
    float v = texture2D(planeV, at).r - 0.5019608;
    gl_FragColor = vec4(y + 1.5960268 * v, y - 0.3917623 * u - 0.8129676 * v,
                        y + 2.0172321 * u, 1.0);
}
)";

} // namespace

ShaderDrawer::ShaderDrawer() : m_textures(&m_gl)
{
    // Needs a current OpenGL context, since QOpenGLFunctions resolves its entry points from it.
    m_gl.initializeOpenGLFunctions();
}

ShaderDrawer::~ShaderDrawer() = default;

bool ShaderDrawer::take(const PlayerPictureLayout &picture, const QRect &, const QSize &)
{
    m_textures.upload(picture);
    m_videoWidth = picture.width;
    m_videoHeight = picture.height;
    m_pixelAspect = picture.pixelAspect;
    return true;
}

void ShaderDrawer::draw(const QRect &, const QSize &surface)
{
    m_gl.glClear(GL_COLOR_BUFFER_BIT);
    // While format() is zero, only the clear is drawn.
    if (!m_textures.format())
        return;
    const bool planar = m_textures.format() == PLAYER_PICTURE_I420;
    if (planar) {
        if (!bindYuvProgram())
            return;
        // Counting down leaves unit 0 active at the end; units 0, 1 and 2 match the planeY, planeU
        // and planeV samplers.
        for (int plane = 2; plane >= 0; --plane) {
            m_gl.glActiveTexture(GL_TEXTURE0 + plane);
            m_gl.glBindTexture(GL_TEXTURE_2D, m_textures.name(plane));
        }
    } else {
        m_gl.glBindTexture(GL_TEXTURE_2D, m_textures.name(0));
    }
    const VideoQuad quad =
        videoQuad(m_videoWidth, m_videoHeight, m_pixelAspect, surface.width(), surface.height());
    glBegin(GL_POLYGON);
    glTexCoord2f(0, 0);
    glVertex2f(quad.left, quad.top);
    glTexCoord2f(quad.u, 0);
    glVertex2f(quad.right, quad.top);
    glTexCoord2f(quad.u, quad.v);
    glVertex2f(quad.right, quad.bottom);
    glTexCoord2f(0, quad.v);
    glVertex2f(quad.left, quad.bottom);
    glEnd();
    // Releasing the program lets the next non-planar picture draw with the fixed pipeline.
    if (planar)
        m_yuvProgram->release();
}

bool ShaderDrawer::bindYuvProgram()
{
    // Built once. A failed compile or link is remembered, so it is not retried and logged on every
    // frame, and planar pictures then show only the clear.
    if (!m_yuvProgram && !m_yuvProgramFailed) {
        auto program = std::make_unique<QOpenGLShaderProgram>();
        if (program->addShaderFromSourceCode(QOpenGLShader::Fragment, yuvShader) &&
            program->link()) {
            // setUniformValue applies to the bound program, so the bind must come first.
            program->bind();
            program->setUniformValue("planeY", 0);
            program->setUniformValue("planeU", 1);
            program->setUniformValue("planeV", 2);
            m_yuvProgram = std::move(program);
        } else {
            pluginTrace("QtMovieView: the YUV shader failed: %s", qPrintable(program->log()));
            m_yuvProgramFailed = true;
        }
    }
    return m_yuvProgram && m_yuvProgram->bind();
}
