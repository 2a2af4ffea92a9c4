#pragma once

#include <QByteArray>
#include <QtGlobal>

// An HTTP/1.1 reply of the stream-session server, read from bytes as they arrive: the status
// line and headers, then a body framed by Content-Length, by chunks or by the end of the
// connection. Everything it keeps is bounded: the head, a chunk's size line and the decoded
// body; a reply that needs more fails at once, as do compressed replies, which it never asks
// for.
class QtTserverReply
{
public:
    // Status line, header lines and the empty line that ends them; trailers after the last
    // chunk have the same bound.
    static constexpr qint64 maxHeadBytes = 16 * 1024;
    // Session replies are a few hundred bytes.
    static constexpr qint64 maxBodyBytes = 64 * 1024;

    enum class State { Reading, Complete, Failed };

    // Takes the next bytes of the connection. Bytes after a complete reply are ignored.
    State feed(const char *data, qint64 size);
    // The connection has ended: a body framed by the end is complete, anything else was cut
    // short.
    State finish();

    State state() const { return m_state; }
    // Why the reply failed, for the trace.
    const char *failure() const { return m_failure; }
    bool bodyTooLarge() const { return m_tooLarge; }
    int status() const { return m_status; }
    QByteArray body() const { return m_body; }

private:
    enum class Phase {
        StatusLine,
        HeaderLines,
        FixedBody,
        ChunkSize,
        ChunkData,
        ChunkDataEnd,
        Trailers,
        BodyToEnd,
        Done
    };

    State fail(const char *why);
    // A whole line of the head or of a chunk's framing, without its line end.
    bool takeLine(const char *&data, const char *end, qint64 bound, QByteArray *line);
    void lineOfHead(const QByteArray &line);
    void headerLine(const QByteArray &line);
    void headEnded();
    void chunkSizeLine(const QByteArray &line);
    void appendBody(const char *data, qint64 size);

    State m_state = State::Reading;
    Phase m_phase = Phase::StatusLine;
    const char *m_failure = "";
    QByteArray m_line;
    qint64 m_headBytes = 0;
    int m_status = 0;
    qint64 m_contentLength = -1;
    bool m_chunked = false;
    // Bytes still to come of the fixed-length body or of the current chunk.
    qint64 m_remaining = 0;
    QByteArray m_body;
    bool m_tooLarge = false;
};
