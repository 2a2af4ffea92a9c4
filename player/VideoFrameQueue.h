#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// One decoded picture in RGBA, as libVLC wrote it.
struct VideoFrame
{
    unsigned width = 0;
    unsigned height = 0;
    float pixelAspect = 1.0f;
    std::vector<std::uint8_t> pixels; // width * height * 4 bytes, rows without padding

    void copyTo(void *destination, int pitch) const;
};

// Hands pictures from libVLC's video thread to the caller's poll. At most three frames live
// at once: the one libVLC writes into, the newest one it displayed (due, not yet popped) and
// the one last handed out, which stays untouched until the next pop because the caller may
// still be reading it.
class VideoFrameQueue
{
public:
    void setFormat(unsigned width, unsigned height, float pixelAspect);
    void clearFormat();

    // libVLC's lock, unlock and display steps, all on its video thread.
    void *beginWrite();
    void endWrite();
    // The frame written last is due now. Returns true for the first frame since setFormat.
    // A picture that repeats the latest one is not handed out again.
    bool display();

    // The newest due frame not handed out yet, or null. The result stays valid until the next
    // pop or until the queue is destroyed.
    const VideoFrame *pop();

private:
    std::shared_ptr<VideoFrame> takeFreeFrame();

    std::mutex m_mutex;
    unsigned m_width = 0;
    unsigned m_height = 0;
    float m_pixelAspect = 1.0f;
    bool m_shownSinceFormat = false;
    std::vector<std::shared_ptr<VideoFrame>> m_spare;
    std::shared_ptr<VideoFrame> m_writing;
    std::shared_ptr<VideoFrame> m_written;
    std::shared_ptr<VideoFrame> m_due;
    std::shared_ptr<VideoFrame> m_handedOut;
};
