#include "QtMovieView.h"

#include "BlitDrawer.h"
#include "PlaybackStats.h"
#include "PluginTrace.h"
#include "ShaderDrawer.h"
#include "SharedImageDrawer.h"
#include "VideoQuad.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QTimer>
#include <QWindow>

#include <cmath>

namespace {

QGLFormat videoFormat()
{
    return QGLFormat(QGL::DoubleBuffer | QGL::NoDepthBuffer | QGL::NoAccumBuffer |
                         QGL::NoStencilBuffer | QGL::NoStereoBuffers | QGL::NoOverlay |
                         QGL::NoSampleBuffers,
                     0);
}

bool rendersOnTheCpu(const QByteArray &renderer)
{
    return renderer.contains("llvmpipe") || renderer.contains("softpipe") ||
           renderer.contains("Software Rasterizer");
}

constexpr int statsIntervalMs = 1000;

} // namespace

QtMovieView::QtMovieView(QWidget *parent)
    : QGLWidget(videoFormat(), parent), m_stats(PlaybackStats::instance())
{
    pluginTrace("QtMovieView::QtMovieView");
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    if (m_stats) {
        // Also while one picture stands still on screen, when no new one writes the counters.
        auto *const statsTimer = new QTimer(this);
        connect(statsTimer, &QTimer::timeout, this, [this] { m_stats->writeIfDue(); });
        statsTimer->start(statsIntervalMs);
    }
}

QtMovieView::~QtMovieView()
{
    pluginTrace("QtMovieView::~QtMovieView");
    disconnect();
    if (m_stats)
        m_stats->write();
    m_drawnBy = nullptr;
    m_chosen.reset(); // a shared image lives apart from the context
    if (m_drawersReady && isValid()) {
        makeCurrent();
        m_shader.reset();
        doneCurrent();
    }
}

void QtMovieView::setPlayer(playerHandle player)
{
    m_firstFrameSeen = false;
    m_player = player;
    if (!player) {
        if (m_chosen)
            m_chosen->idle();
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
    takePicture(picture);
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

// The chosen drawer takes the picture if it can, the shader otherwise. A drawer that needs no
// OpenGL takes it without making the context current: only the first picture (which chooses
// the drawers) and the OpenGL drawers need that.
void QtMovieView::takePicture(const PlayerPictureLayout &picture)
{
    if (!m_drawersReady && !makeContextCurrent())
        return;
    const QRect target = pictureRect(picture.width, picture.height, picture.pixelAspect);
    const QSize surface = surfaceSize();
    const bool chosenUsesOpenGL = m_chosen && m_chosen->drawsWithOpenGL();
    if (m_chosen && !chosenUsesOpenGL && m_chosen->take(picture, target, surface)) {
        m_drawnBy = m_chosen.get();
        return;
    }
    if (!makeContextCurrent())
        return;
    if (chosenUsesOpenGL && m_chosen->take(picture, target, surface))
        m_drawnBy = m_chosen.get();
    else if (m_shader->take(picture, target, surface))
        m_drawnBy = m_shader.get();
}

// The picture is drawn when it is due, not at the next turn of the event loop, where Qt's paint
// requests wait behind every other event.
void QtMovieView::drawNow()
{
    const QWindow *window = windowHandle();
    if (!window || !window->isExposed()) {
        update();
    } else if (m_drawnBy && !m_drawnBy->drawsWithOpenGL()) {
        countShownPicture();
        m_drawnBy->draw(pictureRect(m_videoWidth, m_videoHeight, m_pixelAspect), surfaceSize());
    } else {
        updateGL();
    }
}

// Also before the first paint: a picture may come before the widget is first drawn.
bool QtMovieView::makeContextCurrent()
{
    if (!isValid())
        return false;
    makeCurrent();
    if (!m_drawersReady)
        prepareDrawers();
    return true;
}

void QtMovieView::prepareDrawers()
{
    m_drawersReady = true;
    m_shader = std::make_unique<ShaderDrawer>();
    m_chosen = chooseDrawer();
}

std::unique_ptr<PictureDrawer> QtMovieView::chooseDrawer()
{
    const QByteArray wanted = qgetenv("TELORA_VIDEO_PATH");
    if (wanted == "shader")
        return nullptr;
    QOpenGLFunctions *const gl = QOpenGLContext::currentContext()->functions();
    const auto *renderer = reinterpret_cast<const char *>(gl->glGetString(GL_RENDERER));
    const QByteArray name = renderer ? QByteArray(renderer) : QByteArray();
    if (wanted.isEmpty() && !rendersOnTheCpu(name))
        return nullptr;
    if (wanted != "scaler") {
        if (std::unique_ptr<PictureDrawer> shared = SharedImageDrawer::create(this)) {
            pluginTrace("QtMovieView: pictures scaled into shared X images (renderer %s)",
                        name.constData());
            return shared;
        }
    }
    if (std::unique_ptr<PictureDrawer> blit = BlitDrawer::create()) {
        pluginTrace("QtMovieView: pictures scaled on the CPU (renderer %s)", name.constData());
        return blit;
    }
    pluginTrace("QtMovieView: no framebuffer blit; pictures drawn by the shader");
    return nullptr;
}

QSize QtMovieView::surfaceSize() const
{
    return size() * devicePixelRatioF();
}

// Where a picture lands in the surface, in device pixels with the top row at 0: the
// letterboxed or pillarboxed quad, rounded to whole pixels.
QRect QtMovieView::pictureRect(int videoWidth, int videoHeight, float pixelAspect) const
{
    const QSize surface = surfaceSize();
    const VideoQuad quad =
        videoQuad(videoWidth, videoHeight, pixelAspect, surface.width(), surface.height());
    const auto at = [](float edge, int extent) {
        return int(std::lround((edge + 1) / 2 * extent));
    };
    const int left = at(quad.left, surface.width());
    const int top = surface.height() - at(quad.top, surface.height());
    return QRect(left, top, at(quad.right, surface.width()) - left,
                 surface.height() - at(quad.bottom, surface.height()) - top);
}

void QtMovieView::countShownPicture()
{
    if (m_framePending && m_stats)
        m_stats->frameShown();
    m_framePending = false;
}

void QtMovieView::mouseDoubleClickEvent(QMouseEvent *)
{
    emit didDoubleClick();
}

// A drawer that puts pictures into the window itself also does so when the window shows again;
// OpenGL's paint cycle would swap in a buffer that holds none.
void QtMovieView::paintEvent(QPaintEvent *event)
{
    if (m_drawnBy && !m_drawnBy->drawsWithOpenGL()) {
        countShownPicture();
        m_drawnBy->draw(pictureRect(m_videoWidth, m_videoHeight, m_pixelAspect), surfaceSize());
        return;
    }
    QGLWidget::paintEvent(event);
}

void QtMovieView::initializeGL()
{
    pluginTrace("QtMovieView::initializeGL");
    if (!m_drawersReady)
        prepareDrawers();
    QOpenGLFunctions *const gl = context()->contextHandle()->functions();
    gl->glClearColor(0, 0, 0, 0);
    gl->glEnable(GL_TEXTURE_2D);
}

void QtMovieView::resizeGL(int width, int height)
{
    pluginTrace("QtMovieView::resizeGL %dx%d", width, height);
    context()->contextHandle()->functions()->glViewport(0, 0, width, height);
}

void QtMovieView::paintGL()
{
    countShownPicture();
    const bool ready = m_videoWidth >= 0 && m_videoHeight >= 0 && m_drawnBy;
    if (ready && m_drawnBy->drawsWithOpenGL()) {
        m_drawnBy->draw(pictureRect(m_videoWidth, m_videoHeight, m_pixelAspect), surfaceSize());
        return;
    }
    context()->contextHandle()->functions()->glClear(GL_COLOR_BUFFER_BIT);
}
