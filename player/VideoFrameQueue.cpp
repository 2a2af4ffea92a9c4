#include "VideoFrameQueue.h"

#include <cstring>

namespace {

// Whether one plane of two pictures of the same layout holds the same bytes. Every 16th row is
// compared first: a new picture nearly always differs there, so the whole plane is read only
// for a picture that really repeats (a stalled stream, at libVLC's slow redisplay pace).
bool samePlane(const std::uint8_t *a, const std::uint8_t *b, int pitch, int rows)
{
    constexpr int firstStride = 16;
    const std::size_t rowBytes = std::size_t(pitch);
    for (int y = 0; y < rows; y += firstStride) {
        if (std::memcmp(a + y * rowBytes, b + y * rowBytes, rowBytes) != 0)
            return false;
    }
    return std::memcmp(a, b, rowBytes * std::size_t(rows)) == 0;
}

} // namespace

PlayerPictureLayout VideoFrame::layoutOf(int format, unsigned width, unsigned height,
                                         std::size_t *bytes)
{
    PlayerPictureLayout layout{};
    layout.format = format;
    layout.width = int(width);
    layout.height = int(height);
    layout.pixelAspect = 1.0f;
    if (format == PLAYER_PICTURE_I420) {
        layout.planeCount = 3;
        layout.planeWidths[0] = int(width);
        layout.planeHeights[0] = int(height);
        for (int plane = 1; plane < 3; ++plane) {
            layout.planeWidths[plane] = int((width + 1) / 2);
            layout.planeHeights[plane] = int((height + 1) / 2);
        }
        for (int plane = 0; plane < 3; ++plane)
            layout.pitches[plane] = layout.planeWidths[plane];
    } else {
        layout.planeCount = 1;
        layout.planeWidths[0] = int(width);
        layout.planeHeights[0] = int(height);
        layout.pitches[0] = int(width) * 4;
    }
    std::size_t total = 0;
    for (int plane = 0; plane < layout.planeCount; ++plane)
        total += std::size_t(layout.pitches[plane]) * std::size_t(layout.planeHeights[plane]);
    if (bytes)
        *bytes = total;
    return layout;
}

bool VideoFrame::samePixels(const VideoFrame &other) const
{
    if (layout.format != other.layout.format || layout.width != other.layout.width ||
        layout.height != other.layout.height)
        return false;
    for (int plane = 0; plane < layout.planeCount; ++plane) {
        if (!samePlane(layout.planes[plane], other.layout.planes[plane], layout.pitches[plane],
                       layout.planeHeights[plane]))
            return false;
    }
    return true;
}

void VideoFrameQueue::setFormat(int format, unsigned width, unsigned height, float pixelAspect)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_layout = VideoFrame::layoutOf(format, width, height, &m_bytes);
    m_layout.pixelAspect = pixelAspect;
    m_shownSinceFormat = false;
    // Frames of the old size are dropped; the handed-out one lives on until the next pop.
    m_spare.clear();
    m_spare.shrink_to_fit();
    m_writing.reset();
    m_written.reset();
    m_due.reset();
}

void VideoFrameQueue::clearFormat()
{
    setFormat(0, 0, 0, 1.0f);
}

std::shared_ptr<VideoFrame> VideoFrameQueue::takeFreeFrame()
{
    if (!m_spare.empty()) {
        auto frame = std::move(m_spare.back());
        m_spare.pop_back();
        return frame;
    }
    auto frame = std::make_shared<VideoFrame>();
    frame->layout = m_layout;
    frame->pixels.resize(m_bytes);
    std::uint8_t *plane = frame->pixels.data();
    for (int index = 0; index < m_layout.planeCount; ++index) {
        frame->layout.planes[index] = plane;
        plane += std::size_t(m_layout.pitches[index]) * std::size_t(m_layout.planeHeights[index]);
    }
    return frame;
}

void VideoFrameQueue::beginWrite(void **planes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_writing)
        m_writing = takeFreeFrame();
    m_writing->layout.pixelAspect = m_layout.pixelAspect;
    for (int index = 0; index < m_writing->layout.planeCount; ++index)
        planes[index] = const_cast<std::uint8_t *>(m_writing->layout.planes[index]);
}

void VideoFrameQueue::endWrite()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_written)
        m_spare.push_back(std::move(m_written));
    m_written = std::move(m_writing);
}

VideoFrameQueue::Displayed VideoFrameQueue::display()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_written)
        return Displayed::Repeat;
    // libVLC shows the last picture again while no new one comes (a stalled stream): that is
    // no new frame for the consumer.
    const std::shared_ptr<VideoFrame> &latest = m_due ? m_due : m_handedOut;
    if (latest && latest->samePixels(*m_written)) {
        m_spare.push_back(std::move(m_written));
        return Displayed::Repeat;
    }
    // A due frame nobody fetched in time is superseded by the newer one.
    if (m_due)
        m_spare.push_back(std::move(m_due));
    m_due = std::move(m_written);
    const bool first = !m_shownSinceFormat;
    m_shownSinceFormat = true;
    return first ? Displayed::First : Displayed::New;
}

const VideoFrame *VideoFrameQueue::pop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_due)
        return nullptr;
    if (m_handedOut && m_handedOut->layout.format == m_layout.format &&
        m_handedOut->layout.width == m_layout.width &&
        m_handedOut->layout.height == m_layout.height)
        m_spare.push_back(std::move(m_handedOut));
    m_handedOut = std::move(m_due);
    return m_handedOut.get();
}
