#include "VideoFrameQueue.h"

#include <cstring>

void VideoFrame::copyTo(void *destination, int pitch) const
{
    const std::size_t rowBytes = std::size_t(width) * 4;
    auto *out = static_cast<std::uint8_t *>(destination);
    for (unsigned y = 0; y < height; ++y)
        std::memcpy(out + std::ptrdiff_t(y) * pitch, pixels.data() + y * rowBytes, rowBytes);
}

void VideoFrameQueue::setFormat(unsigned width, unsigned height, float pixelAspect)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_width = width;
    m_height = height;
    m_pixelAspect = pixelAspect;
    m_shownSinceFormat = false;
    // Frames of the old size are dropped; the handed-out one lives on until the next pop.
    m_spare.clear();
    m_writing.reset();
    m_written.reset();
    m_due.reset();
}

void VideoFrameQueue::clearFormat()
{
    setFormat(0, 0, 1.0f);
}

std::shared_ptr<VideoFrame> VideoFrameQueue::takeFreeFrame()
{
    if (!m_spare.empty()) {
        auto frame = std::move(m_spare.back());
        m_spare.pop_back();
        return frame;
    }
    auto frame = std::make_shared<VideoFrame>();
    frame->width = m_width;
    frame->height = m_height;
    frame->pixels.resize(std::size_t(m_width) * m_height * 4);
    return frame;
}

void *VideoFrameQueue::beginWrite()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_writing)
        m_writing = takeFreeFrame();
    m_writing->pixelAspect = m_pixelAspect;
    return m_writing->pixels.data();
}

void VideoFrameQueue::endWrite()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_written)
        m_spare.push_back(std::move(m_written));
    m_written = std::move(m_writing);
}

bool VideoFrameQueue::display()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_written)
        return false;
    // libVLC shows the last picture again while no new one comes (a stalled stream): that is
    // no new frame for the caller.
    const std::shared_ptr<VideoFrame> &latest = m_due ? m_due : m_handedOut;
    if (latest && latest->width == m_written->width && latest->height == m_written->height &&
        latest->pixels == m_written->pixels) {
        m_spare.push_back(std::move(m_written));
        return false;
    }
    // A due frame nobody fetched in time is superseded by the newer one.
    if (m_due)
        m_spare.push_back(std::move(m_due));
    m_due = std::move(m_written);
    const bool first = !m_shownSinceFormat;
    m_shownSinceFormat = true;
    return first;
}

const VideoFrame *VideoFrameQueue::pop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_due)
        return nullptr;
    if (m_handedOut && m_handedOut->width == m_width && m_handedOut->height == m_height)
        m_spare.push_back(std::move(m_handedOut));
    m_handedOut = std::move(m_due);
    return m_handedOut.get();
}
