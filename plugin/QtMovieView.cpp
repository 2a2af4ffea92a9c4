#include "QtMovieView.h"

#include "PlaybackStats.h"
#include "PluginTrace.h"
#include "VideoQuad.h"

#include <QTimer>

#include <GL/gl.h>

#include <memory>

#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F
#endif

namespace {

constexpr int pollIntervalMs = 10;

QGLFormat videoFormat()
{
    return QGLFormat(QGL::DoubleBuffer | QGL::NoDepthBuffer | QGL::NoAccumBuffer |
                         QGL::NoStencilBuffer | QGL::NoStereoBuffers | QGL::NoOverlay |
                         QGL::NoSampleBuffers,
                     0);
}

} // namespace

QtMovieView::QtMovieView(QWidget *parent)
    : QGLWidget(videoFormat(), parent), m_timer(new QTimer(this)),
      m_stats(PlaybackStats::instance())
{
    pluginTrace("QtMovieView::QtMovieView");
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    connect(m_timer, &QTimer::timeout, this, &QtMovieView::timerTick);
}

QtMovieView::~QtMovieView()
{
    pluginTrace("QtMovieView::~QtMovieView");
    disconnect();
    if (m_stats)
        m_stats->write();
    if (m_timer) {
        m_timer->stop();
        delete m_timer;
        m_timer = nullptr;
    }
}

void QtMovieView::setPlayer(playerHandle player)
{
    m_firstFrameSeen = false;
    if (m_player) {
        m_timer->stop();
        m_player = nullptr;
    }
    if (!player)
        return;
    pluginTrace("Scheduling timer");
    m_player = player;
    m_timer->start(pollIntervalMs);
}

void QtMovieView::timerTick()
{
    if (!m_player) {
        pluginTrace("Why is our timer going when m_player is NULL?");
        return;
    }
    if (m_stats)
        m_stats->writeIfDue();
    videoFrame frame = nullptr;
    int width = 0;
    int height = 0;
    playerVideoPop(m_player, &frame, &width, &height);
    if (!frame)
        return;
    if (width < 1 || height < 1 || width > maximumFrameExtent || height > maximumFrameExtent) {
        pluginTrace("frame of %dx%d dropped", width, height);
        return;
    }
    if (!m_firstFrameSeen) {
        m_firstFrameSeen = true;
        emit didReceiveFirstFrame();
    }
    if (width != m_videoWidth || height != m_videoHeight) {
        emit didChangeVideoSize(width, height);
        m_videoWidth = width;
        m_videoHeight = height;
    }
    uploadFrame(frame);
    m_framePending = true;
    update();
}

void QtMovieView::uploadFrame(videoFrame frame)
{
    m_textureWidth = textureExtent(m_videoWidth);
    m_textureHeight = textureExtent(m_videoHeight);
    const int pitch = m_textureWidth * 4;
    std::unique_ptr<unsigned char[]> pixels(new unsigned char[size_t(pitch) * m_textureHeight]);
    playerVideoRender(frame, pixels.get(), pitch, 1, 0, &m_pixelAspect);
    makeCurrent();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, m_textureWidth, m_textureHeight, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, pixels.get());
}

void QtMovieView::mouseDoubleClickEvent(QMouseEvent *)
{
    emit didDoubleClick();
}

void QtMovieView::initializeGL()
{
    pluginTrace("QtMovieView::initializeGL");
    glClearColor(0, 0, 0, 0);
    glEnable(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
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
    if (m_videoWidth < 0 || m_videoHeight < 0)
        return;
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
}
