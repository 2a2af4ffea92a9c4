#pragma once

#include <QSize>

#include <cstdint>
#include <memory>

// Pictures that the X server shares with us (MIT-SHM): we write 32-bit pixels into memory, and
// the server copies them into a window without the pixels going through the socket. This is
// what the X11 video outputs of other players do; with OpenGL on the CPU it saves the texture
// upload, the blit and the buffer swap.
//
// Two buffers take turns, so that the next picture is written while the server may still read
// the last one; a buffer is only written again after the server has finished reading it.
// GUI thread only; uses the toolkit's own X connection.
class X11SharedImage
{
public:
    struct Buffer
    {
        unsigned char *pixels = nullptr; // B, G, R, X, rows `bytesPerLine` apart, the top first
        int bytesPerLine = 0;
        int index = 0;      // which of the two buffers
        bool fresh = false; // just made (all black): nothing written into it yet
    };

    X11SharedImage();
    ~X11SharedImage();
    X11SharedImage(const X11SharedImage &) = delete;
    X11SharedImage &operator=(const X11SharedImage &) = delete;

    // Whether pictures can be put into `window` this way: the application runs on X11, the
    // server has shared memory, and the window's pixels are 32-bit, little-endian B, G, R.
    static bool canPutInto(quintptr window);

    // The buffer to write the next picture of `size` into, after the server has finished with
    // it. Null pixels when no shared memory could be had (then nothing will work).
    Buffer nextBuffer(const QSize &size);

    // Puts the buffer last handed out into `window` at its top left, and paints the part of
    // `windowSize` it does not cover black. False when the server refused.
    bool put(quintptr window, const QSize &windowSize);

private:
    struct Segment;
    void releaseSegments();
    bool makeSegments(const QSize &size);
    bool prepareGc(quintptr window);

    std::unique_ptr<Segment> m_segments[2];
    QSize m_size;
    int m_current = -1;
    quintptr m_gcWindow = 0;
    uint32_t m_gc = 0;
    uint8_t m_depth = 0;
};
