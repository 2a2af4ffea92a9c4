#include "BlitDrawer.h"

#include "PluginTrace.h"

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>

std::unique_ptr<BlitDrawer> BlitDrawer::create()
{
    QOpenGLContext *const context = QOpenGLContext::currentContext();
    const bool canBlit = context && (context->format().version() >= qMakePair(3, 0) ||
                                     context->hasExtension("GL_ARB_framebuffer_object"));
    if (!canBlit)
        return nullptr;
    return std::unique_ptr<BlitDrawer>(new BlitDrawer(context->extraFunctions()));
}

BlitDrawer::BlitDrawer(QOpenGLExtraFunctions *extra) : m_extra(extra), m_texture(&m_gl)
{
    m_gl.initializeOpenGLFunctions();
}

BlitDrawer::~BlitDrawer()
{
    if (m_readFramebuffer)
        m_gl.glDeleteFramebuffers(1, &m_readFramebuffer);
}

bool BlitDrawer::take(const PlayerPictureLayout &picture, const QRect &target, const QSize &)
{
    if (m_failed || target.isEmpty())
        return false;
    const unsigned char *pixels = m_scaler.scale(picture, target.width(), target.height());
    if (!pixels)
        return false;
    PlayerPictureLayout scaled{};
    scaled.format = PLAYER_PICTURE_BGRX;
    scaled.width = target.width();
    scaled.height = target.height();
    scaled.pixelAspect = 1.0f;
    scaled.planeCount = 1;
    scaled.planes[0] = pixels;
    scaled.pitches[0] = target.width() * 4;
    scaled.planeWidths[0] = target.width();
    scaled.planeHeights[0] = target.height();
    m_texture.upload(scaled);
    if (!attachReadFramebuffer()) {
        pluginTrace(
            "QtMovieView: the blit's framebuffer is incomplete; pictures drawn by the shader");
        m_failed = true;
        return false;
    }
    return true;
}

bool BlitDrawer::attachReadFramebuffer()
{
    if (m_framebufferTexture == m_texture.name(0))
        return true;
    if (!m_readFramebuffer)
        m_gl.glGenFramebuffers(1, &m_readFramebuffer);
    m_extra->glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFramebuffer);
    m_extra->glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                    m_texture.name(0), 0);
    const bool complete =
        m_extra->glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    m_extra->glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    m_framebufferTexture = complete ? m_texture.name(0) : 0;
    return complete;
}

// The rows were written top first, and OpenGL counts them from the bottom: the blit names the
// target's rows the other way round, so that Mesa copies the rows as they are. A picture
// scaled for another size (the widget was resized since) is stretched until the next one.
void BlitDrawer::draw(const QRect &target, const QSize &surface)
{
    if (target != QRect(QPoint(0, 0), surface))
        m_gl.glClear(GL_COLOR_BUFFER_BIT);
    if (target.isEmpty())
        return;
    const int width = m_texture.width(0);
    const int height = m_texture.height(0);
    const bool sameSize = target.size() == QSize(width, height);
    const int top = surface.height() - target.top();
    m_extra->glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFramebuffer);
    m_extra->glBlitFramebuffer(0, 0, width, height, target.left(), top, target.right() + 1,
                               top - target.height(), GL_COLOR_BUFFER_BIT,
                               sameSize ? GL_NEAREST : GL_LINEAR);
    m_extra->glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}
