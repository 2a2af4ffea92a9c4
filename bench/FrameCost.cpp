// What one 1280x720 frame costs in the plug-in's video view: the frame written into the
// power-of-two buffer, uploaded as a texture and drawn as a quad, with Mesa's OpenGL under
// the X server this runs in. Beside it, in the same run and context, the bare glTexImage2D
// upload of the same texture, as a reference. Prints milliseconds per frame and the share of
// a 20 ms frame period (50 frames per second).
//
// Usage: bench_framecost [--frames N]   (run under scripts/with-x)

#include "QtMovieView.h"
#include "player.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <GL/gl.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int frameWidth = 1280;
constexpr int frameHeight = 720;
int g_frameNumber = 0;

double millisecondsPerFrame(QElapsedTimer &timer, int frames)
{
    return double(timer.nsecsElapsed()) / 1e6 / frames;
}

} // namespace

// The player library's side: a new 1280x720 frame at every poll, a moving grey ramp.
extern "C" int playerVideoPop(playerHandle, videoFrame *frame, int *width, int *height)
{
    static int token;
    *frame = &token;
    *width = frameWidth;
    *height = frameHeight;
    ++g_frameNumber;
    return 0;
}

extern "C" int playerVideoRender(videoFrame, void *destination, int pitch, int, int,
                                 float *pixelAspect)
{
    for (int y = 0; y < frameHeight; ++y) {
        auto *row = static_cast<unsigned char *>(destination) + size_t(y) * pitch;
        std::memset(row, (y + g_frameNumber) & 0xFF, size_t(frameWidth) * 4);
    }
    *pixelAspect = 1.0f;
    return 0;
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    int frames = 200;
    const QStringList arguments = app.arguments();
    const int at = arguments.indexOf(QStringLiteral("--frames"));
    if (at >= 0 && at + 1 < arguments.size())
        frames = qMax(10, arguments.at(at + 1).toInt());

    QWidget host;
    host.resize(frameWidth, frameHeight);
    auto *view = new QtMovieView(&host);
    view->resize(frameWidth, frameHeight);
    host.show();
    view->show();
    app.processEvents();
    int player = 0;
    view->setPlayer(&player);

    auto oneFrame = [view] {
        QMetaObject::invokeMethod(view, "timerTick", Qt::DirectConnection);
        view->updateGL(); // draws and swaps at once instead of on the next event loop turn
        view->makeCurrent();
        glFinish();
    };
    for (int i = 0; i < 20; ++i)
        oneFrame();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < frames; ++i)
        oneFrame();
    const double viewMs = millisecondsPerFrame(timer, frames);

    // Reference: the upload alone, same texture size and formats, same context.
    const int textureWidth = 2048;
    const int textureHeight = 1024;
    std::vector<unsigned char> pixels(size_t(textureWidth) * textureHeight * 4, 0x80);
    view->makeCurrent();
    for (int i = 0; i < 20; ++i)
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, textureWidth, textureHeight, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, pixels.data());
    glFinish();
    timer.restart();
    for (int i = 0; i < frames; ++i) {
        pixels[size_t(i) % pixels.size()] ^= 1;
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, textureWidth, textureHeight, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, pixels.data());
        glFinish();
    }
    const double uploadMs = millisecondsPerFrame(timer, frames);
    view->setPlayer(nullptr);

    const char *renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
    std::printf("renderer: %s\n", renderer ? renderer : "(unknown)");
    std::printf("frames measured: %d of %dx%d (texture %dx%d)\n", frames, frameWidth, frameHeight,
                textureWidth, textureHeight);
    std::printf("video view, one frame (render into buffer, upload, draw, swap): %.2f ms, "
                "%.0f%% of a 20 ms frame period\n",
                viewMs, viewMs / 20.0 * 100);
    std::printf("reference, bare glTexImage2D upload:                         %.2f ms, "
                "%.0f%% of a 20 ms frame period\n",
                uploadMs, uploadMs / 20.0 * 100);
    return 0;
}
