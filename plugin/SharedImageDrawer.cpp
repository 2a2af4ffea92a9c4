#include "SharedImageDrawer.h"

#include "PluginTrace.h"

#include <QWidget>

#include <cstring>

std::unique_ptr<SharedImageDrawer> SharedImageDrawer::create(QWidget *view)
{
    if (!X11SharedImage::canPutInto(view->effectiveWinId()))
        return nullptr;
    return std::unique_ptr<SharedImageDrawer>(new SharedImageDrawer(view));
}

SharedImageDrawer::SharedImageDrawer(QWidget *view) : m_view(view) {}

bool SharedImageDrawer::take(const PlayerPictureLayout &picture, const QRect &target,
                             const QSize &surface)
{
    if (m_failed || target.isEmpty() || !QRect(QPoint(), surface).contains(target))
        return false;
    const X11SharedImage::Buffer buffer = m_image.nextBuffer(surface);
    if (!buffer.pixels) {
        pluginTrace("QtMovieView: no shared memory with the X server; pictures blitted");
        m_failed = true;
        return false;
    }
    // A buffer holds black wherever no picture was written: a picture in another place first
    // clears the old one.
    QRect &written = m_written[buffer.index];
    if (buffer.fresh)
        m_written[0] = m_written[1] = QRect();
    else if (!written.isNull() && written != target)
        std::memset(buffer.pixels, 0, size_t(buffer.bytesPerLine) * size_t(surface.height()));
    unsigned char *const origin =
        buffer.pixels + target.top() * buffer.bytesPerLine + target.left() * 4;
    if (!m_scaler.scaleInto(picture, target.width(), target.height(), origin,
                            buffer.bytesPerLine)) {
        written = QRect(QPoint(), surface);
        return false;
    }
    written = target;
    m_taken = true;
    return true;
}

// The picture stays as it was scaled until the next one: a surface that grew meanwhile shows
// black beyond it.
void SharedImageDrawer::draw(const QRect &, const QSize &surface)
{
    if (m_taken && !m_image.put(m_view->effectiveWinId(), surface))
        pluginTrace("QtMovieView: the X server refused the picture");
}
