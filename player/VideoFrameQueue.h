#pragma once

#include "player.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// One decoded picture as libVLC wrote it: all planes in one buffer, rows without padding.
struct VideoFrame
{
    PlayerPictureLayout layout{}; // plane pointers point into `pixels`
    std::vector<std::uint8_t> pixels;

    // The layout libVLC is asked to write for a picture of this format and size, with the plane
    // pointers left null; `bytes` receives the size of the buffer holding all planes.
    static PlayerPictureLayout layoutOf(int format, unsigned width, unsigned height,
                                        std::size_t *bytes);
    bool samePixels(const VideoFrame &other) const;
};

// Hands pictures from libVLC's video thread to the consumer. At most three frames live at once
// besides spares of the current size: the one libVLC writes into, the newest one it displayed
// (due, not yet popped) and the one last handed out, which stays untouched until the next pop
// because the consumer may still be reading it.
class VideoFrameQueue
{
public:
    enum class Displayed {
        Repeat, // the same picture as the latest one: nothing new is due
        New,
        First // the first new picture since setFormat
    };

    void setFormat(int format, unsigned width, unsigned height, float pixelAspect);
    void clearFormat();

    // libVLC's lock, unlock and display steps, all on its video thread. beginWrite fills
    // `planes` with the picture's plane pointers.
    void beginWrite(void **planes);
    void endWrite();
    // The frame written last is due now, unless it repeats the latest one.
    Displayed display();

    // The newest due frame not handed out yet, or null. The result stays valid until the next
    // pop or until the queue is destroyed.
    const VideoFrame *pop();

private:
    std::shared_ptr<VideoFrame> takeFreeFrame();

    std::mutex m_mutex;
    PlayerPictureLayout m_layout{};
    std::size_t m_bytes = 0;
    bool m_shownSinceFormat = false;
    std::vector<std::shared_ptr<VideoFrame>> m_spare;
    std::shared_ptr<VideoFrame> m_writing;
    std::shared_ptr<VideoFrame> m_written;
    std::shared_ptr<VideoFrame> m_due;
    std::shared_ptr<VideoFrame> m_handedOut;
};
