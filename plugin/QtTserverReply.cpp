/*
 * Reads an HTTP/1 reply from the bytes of one connection as they arrive. feed walks the input by
 * phase. Head lines, chunk size lines, the line after each chunk and trailers go through takeLine,
 * which carries a partial line over in m_line and counts its bytes against a bound in m_headBytes.
 * Whole lines go to lineOfHead, headerLine, headEnded or chunkSizeLine, which pick the next phase.
 * Body bytes pass through appendBody, which caps the body at maxBodyBytes. Every failure goes
 * through fail, which stops feed's loop, and finish settles the reply once the connection ends.
 */
#include "QtTserverReply.h"

#include <QList>

#include <algorithm>
#include <cstring>

namespace {

// A chunk's size line: hex digits, perhaps an extension; nothing legitimate comes near this.
constexpr qint64 maxChunkLineBytes = 1024;
// Sizes with more hex digits than this do not fit in 60 bits and are too large anyway.
constexpr int maxSizeDigits = 15;

bool isDigits(const QByteArray &text)
{
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Splits a comma-separated header value, trimming and lowercasing each element and dropping empty
// ones: " Gzip, ,Chunked" gives "gzip" and "chunked".
QList<QByteArray> listElements(const QByteArray &value)
{
    QList<QByteArray> elements;
    for (const QByteArray &element : value.split(',')) {
        const QByteArray trimmed = element.trimmed().toLower();
        if (!trimmed.isEmpty())
            elements.append(trimmed);
    }
    return elements;
}

} // namespace

QtTserverReply::State QtTserverReply::fail(const char *why)
{
    // Setting Done together with Failed stops feed's loop, and clearing m_body leaves body() empty
    // after any failure.
    m_state = State::Failed;
    m_failure = why;
    m_phase = Phase::Done;
    m_line.clear();
    m_body.clear();
    return m_state;
}

// Consumes bytes up to and including the next newline, or all of them when none comes. They are
// added to m_line and to m_headBytes before the bound is checked, and it returns true only once a
// line is whole. m_headBytes is zeroed at each chunk framing line, so there the bound applies to
// each line alone, while the head and any interim heads share one count.
bool QtTserverReply::takeLine(const char *&data, const char *end, qint64 bound, QByteArray *line)
{
    const char *newline = static_cast<const char *>(std::memchr(data, '\n', size_t(end - data)));
    const char *stop = newline ? newline + 1 : end;
    m_headBytes += stop - data;
    if (m_headBytes > bound) {
        fail(m_phase == Phase::ChunkSize || m_phase == Phase::ChunkDataEnd
                 ? "chunk size line too long"
                 : "reply head longer than its bound");
        return false;
    }
    m_line.append(data, int(stop - data));
    data = stop;
    if (!newline)
        return false;
    // Strips the newline and an optional carriage return before it, so "HTTP/1.1 200 OK\r\n" gives
    // "HTTP/1.1 200 OK"; a bare "\n" ending passes too.
    m_line.chop(1);
    if (m_line.endsWith('\r'))
        m_line.chop(1);
    *line = m_line;
    m_line.clear();
    return true;
}

QtTserverReply::State QtTserverReply::feed(const char *data, qint64 size)
{
    const char *end = data + size;
    // Stops as soon as a handler completes or fails the reply, so any bytes after it are left
    // unread.
    while (data < end && m_state == State::Reading) {
        QByteArray line;
        switch (m_phase) {
        case Phase::StatusLine:
        case Phase::HeaderLines:
            if (takeLine(data, end, maxHeadBytes, &line))
                lineOfHead(line);
            break;
        case Phase::ChunkSize:
            if (takeLine(data, end, maxChunkLineBytes, &line))
                chunkSizeLine(line);
            break;
        case Phase::ChunkDataEnd:
            if (takeLine(data, end, maxChunkLineBytes, &line)) {
                // The CRLF after a chunk's data must arrive as an empty line; any other text there
                // fails.
                if (!line.isEmpty())
                    return fail("chunk not followed by its line end");
                m_phase = Phase::ChunkSize;
                m_headBytes = 0;
            }
            break;
        case Phase::Trailers:
            // Trailer lines are read against the head bound and discarded; the empty line ends the
            // reply.
            if (takeLine(data, end, maxHeadBytes, &line) && line.isEmpty()) {
                m_phase = Phase::Done;
                m_state = State::Complete;
            }
            break;
        case Phase::FixedBody:
        case Phase::ChunkData: {
            // Takes at most what the body or chunk still needs, leaving the rest of the input for
            // the next phase.
            const qint64 taken = std::min<qint64>(m_remaining, end - data);
            appendBody(data, taken);
            data += taken;
            m_remaining -= taken;
            if (m_state != State::Reading || m_remaining > 0)
                break;
            if (m_phase == Phase::FixedBody) {
                m_phase = Phase::Done;
                m_state = State::Complete;
            } else {
                m_phase = Phase::ChunkDataEnd;
                m_headBytes = 0;
            }
            break;
        }
        case Phase::BodyToEnd:
            appendBody(data, end - data);
            data = end;
            break;
        case Phase::Done:
            data = end;
            break;
        }
    }
    return m_state;
}

QtTserverReply::State QtTserverReply::finish()
{
    if (m_state != State::Reading)
        return m_state;
    // Only a body framed by the connection's end is whole here. "no reply" means no byte arrived
    // at all; even a lone empty line before the status line gives "reply cut short".
    if (m_phase != Phase::BodyToEnd)
        return fail(m_phase == Phase::StatusLine && m_headBytes == 0 ? "no reply"
                                                                     : "reply cut short");
    m_phase = Phase::Done;
    m_state = State::Complete;
    return m_state;
}

void QtTserverReply::lineOfHead(const QByteArray &line)
{
    if (m_phase == Phase::StatusLine) {
        // Empty lines before a status line are tolerated, as by most clients.
        if (line.isEmpty())
            return;
        const int space = line.indexOf(' ');
        const QByteArray code = space < 0 ? QByteArray() : line.mid(space + 1, 3);
        // Needs "HTTP/1.", a space, exactly three digits, then the line's end or a space:
        // "HTTP/1.1 200 OK" gives 200, while "HTTP/1.1 2000" and "HTTP/1.1 20" fail.
        if (!line.startsWith("HTTP/1.") || space < 0 || !isDigits(code) || code.size() != 3 ||
            (line.size() > space + 4 && line.at(space + 4) != ' ')) {
            fail("not an HTTP/1 reply");
            return;
        }
        m_status = code.toInt();
        m_phase = Phase::HeaderLines;
        return;
    }
    if (line.isEmpty())
        headEnded();
    else if (line.startsWith(' ') || line.startsWith('\t'))
        fail("folded header line"); // could hide a coding inside a harmless header
    else
        headerLine(line);
}

void QtTserverReply::headerLine(const QByteArray &line)
{
    const int colon = line.indexOf(':');
    // A colon at position 0, or no colon, leaves the name empty and fails the line.
    const QByteArray name = colon > 0 ? line.left(colon).toLower() : QByteArray();
    if (name.isEmpty() || name.contains(' ') || name.contains('\t')) {
        fail("bad header line");
        return;
    }
    const QByteArray value = line.mid(colon + 1);
    if (name == "content-length") {
        // Repeats of one value pass, within one header or across several: "5, 5" gives 5, while
        // "5, 6" fails. A value with no elements leaves the length unset.
        for (const QByteArray &element : listElements(value)) {
            if (!isDigits(element)) {
                fail("bad Content-Length");
                return;
            }
            // Beyond the bound is beyond the bound, however many digits follow.
            const qint64 length =
                element.size() > maxSizeDigits ? maxBodyBytes + 1 : element.toLongLong();
            if (m_contentLength >= 0 && m_contentLength != length) {
                fail("conflicting Content-Length");
                return;
            }
            m_contentLength = length;
        }
    } else if (name == "transfer-encoding") {
        for (const QByteArray &coding : listElements(value)) {
            if (m_chunked) {
                fail("transfer coding after chunked");
                return;
            }
            if (coding == "chunked")
                m_chunked = true;
            else if (coding != "identity") {
                fail("compressed reply");
                return;
            }
        }
    } else if (name == "content-encoding") {
        for (const QByteArray &coding : listElements(value)) {
            if (coding != "identity") {
                fail("compressed reply");
                return;
            }
        }
    }
}

void QtTserverReply::headEnded()
{
    // 101 fails. For other 1xx replies, the framing headers read so far are reset before the next
    // status line.
    if (m_status >= 100 && m_status < 200) {
        if (m_status == 101) {
            fail("switched protocols");
            return;
        }
        // An interim reply; the final one follows, within the same bound.
        m_phase = Phase::StatusLine;
        m_contentLength = -1;
        m_chunked = false;
        return;
    }
    // 204 and 304 carry no body whatever their headers say. Chunked wins over Content-Length, and
    // with neither the body runs to the connection's end.
    if (m_status == 204 || m_status == 304) {
        m_phase = Phase::Done;
        m_state = State::Complete;
    } else if (m_chunked) {
        m_phase = Phase::ChunkSize;
        m_headBytes = 0;
    } else if (m_contentLength > maxBodyBytes) {
        m_tooLarge = true;
        fail("reply longer than its bound");
    } else if (m_contentLength == 0) {
        m_phase = Phase::Done;
        m_state = State::Complete;
    } else if (m_contentLength > 0) {
        m_phase = Phase::FixedBody;
        m_remaining = m_contentLength;
    } else {
        m_phase = Phase::BodyToEnd;
    }
}

void QtTserverReply::chunkSizeLine(const QByteArray &line)
{
    const int semicolon = line.indexOf(';');
    // An extension after ';' is ignored, so "1a;name=value" gives 26. At most 15 hex digits pass,
    // so toLongLong cannot overflow.
    const QByteArray digits = (semicolon < 0 ? line : line.left(semicolon)).trimmed();
    const bool hex = std::all_of(digits.begin(), digits.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
    bool ok = hex && !digits.isEmpty() && digits.size() <= maxSizeDigits;
    const qint64 size = ok ? digits.toLongLong(&ok, 16) : 0;
    if (!ok) {
        fail("bad chunk size");
        return;
    }
    m_headBytes = 0;
    if (size == 0) {
        m_phase = Phase::Trailers;
    } else if (size > maxBodyBytes - m_body.size()) {
        m_tooLarge = true;
        fail("reply longer than its bound");
    } else {
        m_phase = Phase::ChunkData;
        m_remaining = size;
    }
}

void QtTserverReply::appendBody(const char *data, qint64 size)
{
    // Fixed lengths and chunk sizes are checked before their bytes arrive, so this mainly stops a
    // body framed by the connection's end; nothing is appended on failure.
    if (m_body.size() + size > maxBodyBytes) {
        m_tooLarge = true;
        fail("reply longer than its bound");
        return;
    }
    m_body.append(data, int(size));
}
