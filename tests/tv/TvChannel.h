#pragma once

#include <QColor>
#include <QProcess>

// One live TV channel: ffmpeg sends a small test picture whose upper half is one colour (the
// lower half moves all the time) and a sine tone, as MPEG-TS to a loopback UDP port.
class TvChannel
{
public:
    TvChannel(const QColor &colour, int toneHz);
    ~TvChannel();

    // A loopback UDP port that nothing listens on right now.
    static quint16 freePort();

    bool start();
    // Ends the sender at once, as a stream that breaks off.
    void kill();

    quint16 port() const { return m_port; }
    QColor colour() const { return m_colour; }
    int toneHz() const { return m_toneHz; }
    QString streamUrl() const;

private:
    QColor m_colour;
    int m_toneHz;
    quint16 m_port;
    QProcess m_ffmpeg;
};
