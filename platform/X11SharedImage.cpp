/*
 * Puts 32-bit pictures into X windows through MIT-SHM, using two System V shared memory segments
 * that the server attaches read-only. nextBuffer makes both segments for a new size and hands them
 * out in turn, first waiting on the put last made from that buffer. put copies the buffer last
 * handed out into a window with a graphics context cached per window and fills the uncovered part
 * black. Every X call uses the toolkit's connection, which is null off X11.
 */
#include "X11SharedImage.h"

#include <QX11Info>

#include <cstdlib>
#include <cstring>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace {

xcb_connection_t *connection()
{
    return QX11Info::isPlatformX11() ? QX11Info::connection() : nullptr;
}

template <typename Reply> struct FreeReply
{
    void operator()(Reply *reply) const { std::free(reply); }
};
template <typename Reply> using ReplyPtr = std::unique_ptr<Reply, FreeReply<Reply>>;

// Walks every screen, depth and visual of the setup for the visual with the given id; null when
// none has it.
const xcb_visualtype_t *findVisual(const xcb_setup_t *setup, xcb_visualid_t id)
{
    for (auto screens = xcb_setup_roots_iterator(setup); screens.rem; xcb_screen_next(&screens)) {
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem;
             xcb_depth_next(&depths)) {
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
                 xcb_visualtype_next(&visuals)) {
                if (visuals.data->visual_id == id)
                    return visuals.data;
            }
        }
    }
    return nullptr;
}

int bitsPerPixel(const xcb_setup_t *setup, uint8_t depth)
{
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem;
         xcb_format_next(&formats)) {
        if (formats.data->depth == depth)
            return formats.data->bits_per_pixel;
    }
    return 0;
}

uint8_t windowDepth(xcb_connection_t *c, xcb_window_t window)
{
    ReplyPtr<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    return geometry ? geometry->depth : 0;
}

} // namespace

struct X11SharedImage::Segment
{
    int id = -1;
    unsigned char *pixels = nullptr;
    xcb_shm_seg_t seg = 0;
    bool attached = false;
    // The server may still be reading the pixels until this put is checked.
    bool putPending = false;
    xcb_void_cookie_t put{};

    void waitForServer()
    {
        if (!putPending)
            return;
        putPending = false;
        // xcb_request_check blocks until the server has processed the put and returns its error,
        // if any, which is discarded.
        std::free(xcb_request_check(connection(), put));
    }

    // The order matters: the server must finish reading before the segment is detached, and the
    // local mapping goes last.
    ~Segment()
    {
        xcb_connection_t *const c = connection();
        waitForServer();
        if (attached && c) {
            xcb_shm_detach(c, seg);
            xcb_flush(c);
        }
        if (pixels)
            shmdt(pixels);
    }
};

X11SharedImage::X11SharedImage() = default;

X11SharedImage::~X11SharedImage()
{
    releaseSegments();
    if (m_gc && connection()) {
        xcb_free_gc(connection(), m_gc);
        xcb_flush(connection());
    }
}

bool X11SharedImage::canPutInto(quintptr window)
{
    xcb_connection_t *const c = connection();
    if (!c || !window)
        return false;
    const xcb_query_extension_reply_t *shm = xcb_get_extension_data(c, &xcb_shm_id);
    if (!shm || !shm->present)
        return false;
    const xcb_setup_t *setup = xcb_get_setup(c);
    ReplyPtr<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        c, xcb_get_window_attributes(c, xcb_window_t(window)), nullptr));
    const uint8_t depth = windowDepth(c, xcb_window_t(window));
    // Depth 24 or 32 with 32 bits per pixel, a TrueColor visual with these masks and LSB-first
    // byte order together mean that each pixel lies in memory as B, G, R and a spare byte.
    if (!attributes || (depth != 24 && depth != 32))
        return false;
    const xcb_visualtype_t *visual = findVisual(setup, attributes->visual);
    return visual && visual->_class == XCB_VISUAL_CLASS_TRUE_COLOR &&
           visual->red_mask == 0xff0000 && visual->green_mask == 0x00ff00 &&
           visual->blue_mask == 0x0000ff && bitsPerPixel(setup, depth) == 32 &&
           setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
}

X11SharedImage::Buffer X11SharedImage::nextBuffer(const QSize &size)
{
    Buffer buffer;
    bool fresh = false;
    // New segments are made on a size change or when there are none. After releaseSegments m_size
    // is empty, so any later non-empty size differs.
    if (size != m_size || !m_segments[0]) {
        releaseSegments();
        if (!makeSegments(size))
            return buffer;
        m_size = size;
        fresh = true;
    }
    // Alternates 0, 1, 0 and so on. After fresh segments m_current is -1, so the first buffer
    // handed out is 0.
    m_current = (m_current + 1) % 2;
    Segment &segment = *m_segments[m_current];
    segment.waitForServer();
    buffer.pixels = segment.pixels;
    buffer.bytesPerLine = size.width() * 4;
    buffer.index = m_current;
    buffer.fresh = fresh;
    return buffer;
}

bool X11SharedImage::put(quintptr window, const QSize &windowSize)
{
    xcb_connection_t *const c = connection();
    // m_current stays -1 until nextBuffer hands out a buffer, so put without one fails.
    if (!c || m_current < 0 || !prepareGc(window))
        return false;
    Segment &segment = *m_segments[m_current];
    // Nothing pending on this buffer: a put checked or not yet made. Repeating a put (an
    // exposure) first settles the last one.
    segment.waitForServer();
    // The copy is clipped to the window, while the source is still described with the full picture
    // size so that rows are read bytesPerLine apart.
    const uint16_t width = uint16_t(qMin(m_size.width(), windowSize.width()));
    const uint16_t height = uint16_t(qMin(m_size.height(), windowSize.height()));
    segment.put = xcb_shm_put_image_checked(
        c, xcb_drawable_t(window), m_gc, uint16_t(m_size.width()), uint16_t(m_size.height()), 0, 0,
        width, height, 0, 0, m_depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment.seg, 0);
    // The request is only queued and its outcome is collected later by waitForServer, so put
    // returns true once the requests are sent.
    segment.putPending = true;
    // A window larger than the picture (it grew since) shows black where it is not covered.
    const xcb_rectangle_t uncovered[] = {
        {int16_t(width), 0, uint16_t(qMax(0, windowSize.width() - width)),
         uint16_t(windowSize.height())},
        {0, int16_t(height), width, uint16_t(qMax(0, windowSize.height() - height))}};
    // Example: a 640 by 480 picture in an 800 by 600 window fills 160 by 600 at 640,0 on the right
    // and 640 by 120 at 0,480 below. Empty strips are skipped.
    for (const xcb_rectangle_t &rect : uncovered) {
        if (rect.width && rect.height)
            xcb_poly_fill_rectangle(c, xcb_drawable_t(window), m_gc, 1, &rect);
    }
    xcb_flush(c);
    return true;
}

bool X11SharedImage::makeSegments(const QSize &size)
{
    xcb_connection_t *const c = connection();
    if (!c || size.isEmpty())
        return false;
    const size_t bytes = size_t(size.width()) * size_t(size.height()) * 4;
    // If any step fails, the slots already filled stay until the next releaseSegments, and
    // nextBuffer returns an empty buffer.
    for (std::unique_ptr<Segment> &slot : m_segments) {
        auto segment = std::make_unique<Segment>();
        segment->id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (segment->id < 0)
            return false;
        void *const address = shmat(segment->id, nullptr, 0);
        if (address == reinterpret_cast<void *>(-1)) {
            shmctl(segment->id, IPC_RMID, nullptr);
            return false;
        }
        segment->pixels = static_cast<unsigned char *>(address);
        segment->seg = xcb_generate_id(c);
        // The last argument 1 attaches the segment read-only on the server side, and the check
        // waits for the server's answer.
        xcb_generic_error_t *const error =
            xcb_request_check(c, xcb_shm_attach_checked(c, segment->seg, uint32_t(segment->id), 1));
        segment->attached = !error;
        std::free(error);
        // Once both sides are attached (or the server refused), the segment goes away with the
        // last detach, also when this process dies.
        shmctl(segment->id, IPC_RMID, nullptr);
        if (!segment->attached)
            return false;
        std::memset(segment->pixels, 0, bytes);
        slot = std::move(segment);
    }
    return true;
}

void X11SharedImage::releaseSegments()
{
    for (std::unique_ptr<Segment> &segment : m_segments)
        segment.reset();
    m_size = QSize();
    m_current = -1;
}

bool X11SharedImage::prepareGc(quintptr window)
{
    // The context is reused while the same window is drawn into. A new window gets its depth read
    // again and a new context.
    if (window == m_gcWindow && m_gc)
        return true;
    xcb_connection_t *const c = connection();
    if (m_gc)
        xcb_free_gc(c, m_gc);
    m_gc = 0;
    m_gcWindow = 0;
    m_depth = windowDepth(c, xcb_window_t(window));
    if (!m_depth)
        return false;
    const xcb_setup_t *setup = xcb_get_setup(c);
    // The foreground is the first screen's black pixel, used for the uncovered strips. The values
    // follow the mask bits in order, foreground and then graphics exposures, which are switched
    // off.
    const uint32_t black = xcb_setup_roots_iterator(setup).data->black_pixel;
    const uint32_t values[] = {black, 0};
    m_gc = xcb_generate_id(c);
    xcb_create_gc(c, m_gc, xcb_drawable_t(window), XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES,
                  values);
    m_gcWindow = window;
    return true;
}
