#include "QtMovieView.h"

#include "PlaybackStats.h"
#include "PluginTrace.h"
#include "VideoQuad.h"

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLShaderProgram>
#include <QWindow>

#include <cmath>

#include <GL/gl.h>

namespace {

QGLFormat videoFormat()
{
    return QGLFormat(QGL::DoubleBuffer | QGL::NoDepthBuffer | QGL::NoAccumBuffer |
                         QGL::NoStencilBuffer | QGL::NoStereoBuffers | QGL::NoOverlay |
                         QGL::NoSampleBuffers,
                     0);
}

// How each picture format goes into textures. The internal formats are unsized on purpose: Mesa
// then stores the texture in the layout of the data given, and an upload is a plain copy
// (bench_framecost: a sized GL_RGBA8 or GL_RGB8 from BGRA costs a conversion of every texel).
struct TextureFormat
{
    GLint internalFormat;
    GLenum format;
    GLenum type;
    int bytesPerSample;
};

TextureFormat textureFormatOf(int pictureFormat)
{
    switch (pictureFormat) {
    case PLAYER_PICTURE_BGRX:
        return {GL_RGBA, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 4};
    case PLAYER_PICTURE_I420:
        return {GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE, 1};
    default:
        return {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 4};
    }
}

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

QtMovieView::QtMovieView(QWidget *parent)
    : QGLWidget(videoFormat(), parent), m_stats(PlaybackStats::instance())
{
    pluginTrace("QtMovieView::QtMovieView");
    setAttribute(Qt::WA_OpaquePaintEvent, true);
}

QtMovieView::~QtMovieView()
{
    pluginTrace("QtMovieView::~QtMovieView");
    disconnect();
    if (m_stats)
        m_stats->write();
    if (m_functionsReady && makeContextCurrent()) {
        releaseTextures();
        if (m_readFramebuffer)
            glDeleteFramebuffers(1, &m_readFramebuffer);
        m_yuvProgram.reset();
        doneCurrent();
    }
}

void QtMovieView::setPlayer(playerHandle player)
{
    m_firstFrameSeen = false;
    m_player = player;
    if (!player) {
        m_scaler.release();
        return;
    }
    pluginTrace("Waiting for pictures");
    // A picture that fell due before the player was attached was announced to nobody.
    QMetaObject::invokeMethod(this, &QtMovieView::showNextPicture, Qt::QueuedConnection);
}

void QtMovieView::showNextPicture()
{
    if (!m_player)
        return;
    if (m_stats)
        m_stats->writeIfDue();
    videoFrame frame = nullptr;
    int width = 0;
    int height = 0;
    playerVideoPop(m_player, &frame, &width, &height);
    PlayerPictureLayout picture{};
    if (!frame || playerVideoLayout(frame, &picture) != 0)
        return;
    if (width < 1 || height < 1 || width > maximumFrameExtent || height > maximumFrameExtent ||
        picture.planeCount < 1 || picture.planeCount > 3) {
        pluginTrace("frame of %dx%d dropped", width, height);
        return;
    }
    // The picture is read before anyone hears of it, so that whatever the signals set off
    // cannot end its life first. (The instance queues the page's callbacks: nothing they reach
    // destroys this view from inside the emits.)
    // Made current once here: it also chooses the drawing path on the first picture.
    const bool contextReady = makeContextCurrent();
    m_pictureScaled =
        contextReady && m_drawPath == DrawPath::Scaler && uploadScaledPicture(picture);
    if (contextReady && !m_pictureScaled)
        uploadPicture(picture);
    m_pixelAspect = picture.pixelAspect;
    m_framePending = true;
    const bool first = !m_firstFrameSeen;
    const bool resized = width != m_videoWidth || height != m_videoHeight;
    m_firstFrameSeen = true;
    m_videoWidth = width;
    m_videoHeight = height;
    if (first)
        emit didReceiveFirstFrame();
    if (resized)
        emit didChangeVideoSize(width, height);
    drawNow();
}

// The picture is drawn when it is due, not at the next turn of the event loop, where Qt's paint
// requests wait behind every other event.
void QtMovieView::drawNow()
{
    const QWindow *window = windowHandle();
    if (window && window->isExposed())
        updateGL();
    else
        update();
}

// Also before the first paint: a picture may come before the widget is first drawn.
bool QtMovieView::makeContextCurrent()
{
    if (!isValid())
        return false;
    makeCurrent();
    if (!m_functionsReady)
        prepareFunctions();
    return true;
}

void QtMovieView::prepareFunctions()
{
    initializeOpenGLFunctions();
    m_functionsReady = true;
    m_drawPath = chooseDrawPath();
}

QtMovieView::DrawPath QtMovieView::chooseDrawPath()
{
    const QByteArray wanted = qgetenv("TELORA_VIDEO_PATH");
    const auto *renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
    const QByteArray name = renderer ? QByteArray(renderer) : QByteArray();
    if (wanted == "shader")
        return DrawPath::Shader;
    QOpenGLContext *const context = QOpenGLContext::currentContext();
    const bool canBlit = context && (context->format().version() >= qMakePair(3, 0) ||
                                     context->hasExtension("GL_ARB_framebuffer_object"));
    if (!canBlit) {
        pluginTrace("QtMovieView: no framebuffer blit; pictures drawn by the shader");
        return DrawPath::Shader;
    }
    m_extraFunctions = context->extraFunctions();
    const bool software = name.contains("llvmpipe") || name.contains("softpipe") ||
                          name.contains("Software Rasterizer");
    if (wanted != "scaler" && !software)
        return DrawPath::Shader;
    pluginTrace("QtMovieView: pictures scaled on the CPU (renderer %s)", name.constData());
    return DrawPath::Scaler;
}

// Where a picture lands in the surface, in device pixels and OpenGL's window coordinates (the
// bottom row is 0): the letterboxed or pillarboxed quad, rounded to whole pixels.
QRect QtMovieView::pictureRect(int videoWidth, int videoHeight, float pixelAspect) const
{
    const QSize surface = size() * devicePixelRatioF();
    const VideoQuad quad =
        videoQuad(videoWidth, videoHeight, pixelAspect, surface.width(), surface.height());
    const auto at = [](float edge, int extent) {
        return int(std::lround((edge + 1) / 2 * extent));
    };
    const int left = at(quad.left, surface.width());
    const int bottom = at(quad.bottom, surface.height());
    return QRect(left, bottom, at(quad.right, surface.width()) - left,
                 at(quad.top, surface.height()) - bottom);
}

// Converts and scales the picture to its place and uploads the result; false when the scaler
// cannot take it, and the picture then goes the shader's way.
bool QtMovieView::uploadScaledPicture(const PlayerPictureLayout &picture)
{
    const QRect target = pictureRect(picture.width, picture.height, picture.pixelAspect);
    if (target.isEmpty())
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
    uploadPicture(scaled);
    if (attachReadFramebuffer())
        return true;
    pluginTrace("QtMovieView: the blit's framebuffer is incomplete; pictures drawn by the shader");
    m_drawPath = DrawPath::Shader;
    return false;
}

bool QtMovieView::attachReadFramebuffer()
{
    if (m_framebufferTexture == m_textures[0].name)
        return true;
    if (!m_readFramebuffer)
        glGenFramebuffers(1, &m_readFramebuffer);
    m_extraFunctions->glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFramebuffer);
    m_extraFunctions->glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                             GL_TEXTURE_2D, m_textures[0].name, 0);
    const bool complete =
        m_extraFunctions->glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    m_extraFunctions->glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    m_framebufferTexture = complete ? m_textures[0].name : 0;
    return complete;
}

void QtMovieView::uploadPicture(const PlayerPictureLayout &picture)
{
    prepareTextures(picture);
    const TextureFormat format = textureFormatOf(picture.format);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int plane = 0; plane < picture.planeCount; ++plane) {
        glBindTexture(GL_TEXTURE_2D, m_textures[plane].name);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, picture.pitches[plane] / format.bytesPerSample);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, picture.planeWidths[plane],
                        picture.planeHeights[plane], format.format, format.type,
                        picture.planes[plane]);
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_2D, m_textures[0].name);
}

// Textures are created for a format and size once, and only updated while they stay.
void QtMovieView::prepareTextures(const PlayerPictureLayout &picture)
{
    bool same = picture.format == m_textureFormat;
    for (int plane = 0; same && plane < picture.planeCount; ++plane) {
        same = m_textures[plane].width == picture.planeWidths[plane] &&
               m_textures[plane].height == picture.planeHeights[plane];
    }
    if (same)
        return;
    releaseTextures();
    const TextureFormat format = textureFormatOf(picture.format);
    for (int plane = 0; plane < picture.planeCount; ++plane) {
        Texture &texture = m_textures[plane];
        glGenTextures(1, &texture.name);
        glBindTexture(GL_TEXTURE_2D, texture.name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Each chroma sample covers 2x2 pixels, as in libVLC's own conversion to RGB; sampled
        // without filtering it costs Mesa a third of the drawing (bench_framecost).
        const GLint filter = plane > 0 ? GL_NEAREST : GL_LINEAR;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        texture.width = picture.planeWidths[plane];
        texture.height = picture.planeHeights[plane];
        glTexImage2D(GL_TEXTURE_2D, 0, format.internalFormat, texture.width, texture.height, 0,
                     format.format, format.type, nullptr);
    }
    m_textureFormat = picture.format;
}

void QtMovieView::releaseTextures()
{
    m_framebufferTexture = 0; // a new texture may get the same name
    for (Texture &texture : m_textures) {
        if (texture.name)
            glDeleteTextures(1, &texture.name);
        texture = Texture();
    }
    m_textureFormat = 0;
}

bool QtMovieView::bindYuvProgram()
{
    if (!m_yuvProgram && !m_yuvProgramFailed) {
        auto program = std::make_unique<QOpenGLShaderProgram>();
        if (program->addShaderFromSourceCode(QOpenGLShader::Fragment, yuvShader) &&
            program->link()) {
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

void QtMovieView::mouseDoubleClickEvent(QMouseEvent *)
{
    emit didDoubleClick();
}

void QtMovieView::initializeGL()
{
    pluginTrace("QtMovieView::initializeGL");
    if (!m_functionsReady)
        prepareFunctions();
    glClearColor(0, 0, 0, 0);
    glEnable(GL_TEXTURE_2D);
}

void QtMovieView::resizeGL(int width, int height)
{
    pluginTrace("QtMovieView::resizeGL %dx%d", width, height);
    glViewport(0, 0, width, height);
}

void QtMovieView::paintGL()
{
    if (m_framePending && m_stats)
        m_stats->frameShown();
    m_framePending = false;
    const bool ready = m_videoWidth >= 0 && m_videoHeight >= 0 && m_textureFormat;
    if (ready && m_pictureScaled) {
        blitScaledPicture();
        return;
    }
    glClear(GL_COLOR_BUFFER_BIT);
    if (ready)
        drawQuad();
}

// The rows were written top first, and OpenGL counts them from the bottom: the blit names the
// target's rows the other way round, so that Mesa copies the rows as they are. A picture
// scaled for another size (the widget was resized since) is stretched until the next one.
void QtMovieView::blitScaledPicture()
{
    const QRect target = pictureRect(m_videoWidth, m_videoHeight, m_pixelAspect);
    if (target != QRect(QPoint(0, 0), size() * devicePixelRatioF()))
        glClear(GL_COLOR_BUFFER_BIT);
    if (target.isEmpty())
        return;
    const Texture &picture = m_textures[0];
    const bool sameSize = target.size() == QSize(picture.width, picture.height);
    m_extraFunctions->glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFramebuffer);
    m_extraFunctions->glBlitFramebuffer(0, 0, picture.width, picture.height, target.left(),
                                        target.top() + target.height(),
                                        target.left() + target.width(), target.top(),
                                        GL_COLOR_BUFFER_BIT, sameSize ? GL_NEAREST : GL_LINEAR);
    m_extraFunctions->glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

void QtMovieView::drawQuad()
{
    const bool planar = m_textureFormat == PLAYER_PICTURE_I420;
    if (planar) {
        if (!bindYuvProgram())
            return;
        for (int plane = 2; plane >= 0; --plane) {
            glActiveTexture(GL_TEXTURE0 + plane);
            glBindTexture(GL_TEXTURE_2D, m_textures[plane].name);
        }
    } else {
        glBindTexture(GL_TEXTURE_2D, m_textures[0].name);
    }
    const VideoQuad quad = videoQuad(m_videoWidth, m_videoHeight, m_pixelAspect, width(), height());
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
    if (planar)
        m_yuvProgram->release();
}
