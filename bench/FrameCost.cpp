// What one picture costs in the plug-in's video view, for each way the player library can hand
// it over and each of the view's two paths (textures drawn by a shader; libswscale to the
// element's size and a blit), drawn into a window of the demo page's size (400x225) and of the
// picture's own size (1280x720), with Mesa's OpenGL under the X server this runs in. Beside them,
// in the same run and context, the view's former path (a fresh power-of-two buffer per picture,
// re-specified as an RGB8 texture from RGBA bytes) and bare uploads of one picture in several
// texture formats, to show which ones Mesa stores as they come. CPU time counts every thread of the
// process (Mesa's drawing threads too). Then the peak resident size while the picture size goes
// 640x360 -> 3840x2160 -> 16x16.
//
// Usage: bench_framecost [--frames N]   (run under scripts/with-x)

#include "QtMovieView.h"
#include "player.h"

#include <QApplication>
#include <QWidget>

#include <GL/gl.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int frameWidth = 1280;
constexpr int frameHeight = 720;

// Two pictures of one format and size, shown in turn so that every upload is a new picture.
struct Pictures
{
    int format = PLAYER_PICTURE_RGBA;
    int width = 0;
    int height = 0;
    std::vector<unsigned char> bytes[2];
    int next = 0;

    PlayerPictureLayout layout(int index) const
    {
        PlayerPictureLayout l{};
        l.format = format;
        l.width = width;
        l.height = height;
        l.pixelAspect = 1.0f;
        const unsigned char *at = bytes[index].data();
        if (format == PLAYER_PICTURE_I420) {
            l.planeCount = 3;
            for (int plane = 0; plane < 3; ++plane) {
                l.planeWidths[plane] = plane ? (width + 1) / 2 : width;
                l.planeHeights[plane] = plane ? (height + 1) / 2 : height;
                l.pitches[plane] = l.planeWidths[plane];
                l.planes[plane] = at;
                at += size_t(l.pitches[plane]) * l.planeHeights[plane];
            }
        } else {
            l.planeCount = 1;
            l.planeWidths[0] = width;
            l.planeHeights[0] = height;
            l.pitches[0] = width * 4;
            l.planes[0] = at;
        }
        return l;
    }

    void make(int pictureFormat, int w, int h)
    {
        format = pictureFormat;
        width = w;
        height = h;
        const size_t size = format == PLAYER_PICTURE_I420
                                ? size_t(w) * h + 2 * size_t((w + 1) / 2) * ((h + 1) / 2)
                                : size_t(w) * h * 4;
        for (int i = 0; i < 2; ++i) {
            bytes[i].resize(size);
            for (size_t at = 0; at < size; ++at)
                bytes[i][at] = static_cast<unsigned char>((at / 7 + i * 40) & 0xFF);
        }
    }
};

Pictures g_pictures;
int g_shown = 0;

double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + now.tv_nsec / 1e9;
}

double wallSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + now.tv_nsec / 1e9;
}

long residentPeakKib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return 0;
}

struct Cost
{
    double cpuMs;
    double wallMs;
};

template <typename Step> Cost measure(int frames, Step step)
{
    for (int i = 0; i < 10; ++i)
        step();
    const double cpu = cpuSeconds();
    const double wall = wallSeconds();
    for (int i = 0; i < frames; ++i)
        step();
    return {(cpuSeconds() - cpu) * 1000 / frames, (wallSeconds() - wall) * 1000 / frames};
}

void printRow(const char *label, Cost cost)
{
    std::printf("%-58s %8.2f %8.2f %6.0f%%\n", label, cost.cpuMs, cost.wallMs,
                cost.cpuMs / 20.0 * 100);
}

} // namespace

// The player library's side: a new picture of the current candidate at every call.
extern "C" int playerVideoPop(playerHandle, videoFrame *frame, int *width, int *height)
{
    static int token;
    *frame = reinterpret_cast<videoFrame>(&token);
    *width = g_pictures.width;
    *height = g_pictures.height;
    return 0;
}

extern "C" int playerVideoLayout(videoFrame, PlayerPictureLayout *layout)
{
    *layout = g_pictures.layout(g_shown++ & 1);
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
    host.show();
    app.processEvents();
    int player = 0;
    // The view chooses its path when its OpenGL context is first made current.
    const auto makeView = [&](const char *path) {
        qputenv("TELORA_VIDEO_PATH", path);
        auto *made = new QtMovieView(&host);
        made->show();
        app.processEvents();
        made->setPlayer(reinterpret_cast<playerHandle>(&player));
        return made;
    };
    QtMovieView *view = makeView("shader");
    const auto viewFrame = [&view] {
        view->showNextPicture(); // draws and swaps at once
        view->makeCurrent();
        glFinish();
    };

    std::printf("renderer: %s\n", reinterpret_cast<const char *>(glGetString(GL_RENDERER)));
    std::printf("%d pictures of %dx%d each; per picture: CPU ms (all threads), wall ms, CPU "
                "share of a 20 ms period\n\n",
                frames, frameWidth, frameHeight);
    std::printf("%-58s %8s %8s %7s\n", "the view: upload + draw + swap", "CPU", "wall", "share");
    const struct
    {
        const char *name;
        int format;
    } candidates[] = {{"I420", PLAYER_PICTURE_I420},
                      {"RV32", PLAYER_PICTURE_BGRX},
                      {"RGBA", PLAYER_PICTURE_RGBA}};
    const struct
    {
        const char *path;
        const char *name;
    } paths[] = {{"shader", "textures + shader"},
                 {"scaler", "libswscale to size + blit"},
                 // The X server's copy into the window is not counted here (bench/playback
                 // counts the server too).
                 {"xshm", "libswscale into a shared X image"}};
    for (const auto &path : paths) {
        delete view;
        view = makeView(path.path);
        for (const QSize window : {QSize(400, 225), QSize(frameWidth, frameHeight)}) {
            view->resize(window);
            app.processEvents();
            for (const auto &candidate : candidates) {
                g_pictures.make(candidate.format, frameWidth, frameHeight);
                const Cost cost = measure(frames, viewFrame);
                const std::string label = std::string(candidate.name) + ", " + path.name +
                                          ", window " + std::to_string(window.width()) + "x" +
                                          std::to_string(window.height());
                printRow(label.c_str(), cost);
            }
        }
    }
    delete view;
    view = makeView("shader");
    view->resize(frameWidth, frameHeight);
    app.processEvents();

    // The former path: a power-of-two buffer allocated per picture, the picture copied in and
    // the whole texture re-specified as RGB8 from RGBA, then drawn at the same window size.
    view->makeCurrent();
    g_pictures.make(PLAYER_PICTURE_RGBA, frameWidth, frameHeight);
    glBindTexture(GL_TEXTURE_2D, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    int turn = 0;
    const Cost former = measure(frames, [&] {
        const int pitch = 2048 * 4;
        std::unique_ptr<unsigned char[]> buffer(new unsigned char[size_t(pitch) * 1024]);
        const unsigned char *picture = g_pictures.bytes[turn++ & 1].data();
        for (int y = 0; y < frameHeight; ++y)
            std::memcpy(buffer.get() + size_t(y) * pitch, picture + size_t(y) * frameWidth * 4,
                        size_t(frameWidth) * 4);
        glBindTexture(GL_TEXTURE_2D, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, 2048, 1024, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     buffer.get());
        glClear(GL_COLOR_BUFFER_BIT);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(-1, 1);
        glTexCoord2f(1279.0f / 2048, 0);
        glVertex2f(1, 1);
        glTexCoord2f(1279.0f / 2048, 719.0f / 1024);
        glVertex2f(1, -1);
        glTexCoord2f(0, 719.0f / 1024);
        glVertex2f(-1, -1);
        glEnd();
        view->swapBuffers();
        glFinish();
    });
    printRow("former path, window 1280x720", former);

    // Bare uploads of one picture into a texture made once, per texture format.
    std::printf("\n%-58s %8s %8s %7s\n", "bare glTexSubImage2D of one picture", "CPU", "wall",
                "share");
    const struct
    {
        const char *name;
        GLint internal;
        GLenum format;
        GLenum type;
        int bytes;
    } uploads[] = {
        {"RGBA (unsized) from GL_BGRA / 8_8_8_8_REV", GL_RGBA, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
         4},
        {"RGBA (unsized) from GL_BGRA / UNSIGNED_BYTE", GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE, 4},
        {"RGBA8 from GL_BGRA / 8_8_8_8_REV", GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 4},
        {"RGB8 from GL_BGRA / 8_8_8_8_REV", GL_RGB8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 4},
        {"RGBA8 from GL_RGBA / UNSIGNED_BYTE", GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4},
        {"RGB8 from GL_RGBA / UNSIGNED_BYTE (the former format)", GL_RGB8, GL_RGBA,
         GL_UNSIGNED_BYTE, 4},
        {"LUMINANCE8 from GL_LUMINANCE, 1.5 bytes a pixel", GL_LUMINANCE8, GL_LUMINANCE,
         GL_UNSIGNED_BYTE, 1},
        {"LUMINANCE (unsized) from GL_LUMINANCE, 1.5 bytes a pixel", GL_LUMINANCE, GL_LUMINANCE,
         GL_UNSIGNED_BYTE, 1},
    };
    std::vector<unsigned char> source(size_t(frameWidth) * frameHeight * 4, 0x80);
    for (const auto &upload : uploads) {
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        // Planes of I420 together hold 1.5 samples a pixel: one texture of that many rows.
        const int rows = upload.bytes == 1 ? frameHeight * 3 / 2 : frameHeight;
        glTexImage2D(GL_TEXTURE_2D, 0, upload.internal, frameWidth, rows, 0, upload.format,
                     upload.type, nullptr);
        const Cost cost = measure(frames, [&] {
            source[size_t(turn++) % source.size()] ^= 1;
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, frameWidth, rows, upload.format, upload.type,
                            source.data());
            glFinish();
        });
        printRow(upload.name, cost);
        glDeleteTextures(1, &texture);
    }

    // Picture sizes that jump: the view's memory follows the picture, without a peak.
    const long before = residentPeakKib();
    for (const QSize size : {QSize(640, 360), QSize(3840, 2160), QSize(16, 16)}) {
        g_pictures.make(PLAYER_PICTURE_I420, size.width(), size.height());
        for (int i = 0; i < 5; ++i)
            viewFrame();
    }
    g_pictures = Pictures();
    std::printf("\npeak resident size while pictures go 640x360 -> 3840x2160 -> 16x16 (I420): "
                "%+ld KiB over the peak before\n",
                residentPeakKib() - before);
    view->setPlayer(nullptr);
    return 0;
}
