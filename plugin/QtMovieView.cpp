#include "QtMovieView.h"

#include "PlaybackStats.h"
#include "PluginTrace.h"
#include "VideoQuad.h"

#include <QOpenGLShaderProgram>
#include <QWindow>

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
        m_yuvProgram.reset();
        doneCurrent();
    }
}

void QtMovieView::setPlayer(playerHandle player)
{
    m_firstFrameSeen = false;
    m_player = player;
    if (!player)
        return;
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
    if (!m_functionsReady) {
        initializeOpenGLFunctions();
        m_functionsReady = true;
    }
    return true;
}

void QtMovieView::uploadPicture(const PlayerPictureLayout &picture)
{
    if (!makeContextCurrent())
        return;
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
    initializeOpenGLFunctions();
    m_functionsReady = true;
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
    glClear(GL_COLOR_BUFFER_BIT);
    if (m_framePending && m_stats)
        m_stats->frameShown();
    m_framePending = false;
    if (m_videoWidth < 0 || m_videoHeight < 0 || !m_textureFormat)
        return;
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
