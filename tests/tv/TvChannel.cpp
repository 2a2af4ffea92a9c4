/*
 * Runs one test channel as an ffmpeg child process that encodes a generated picture and a tone to
 * MPEG-TS and sends it over UDP to a loopback port. The port is picked at construction through
 * freePort, so streamUrl can be handed out before start is called. start launches ffmpeg, kill
 * ends it, and the destructor kills any sender still running. Readers get the '@' listening form
 * of the URL, while ffmpeg sends to the same port.
 */
#include "TvChannel.h"

#include <QUdpSocket>

TvChannel::TvChannel(const QColor &colour, int toneHz)
    : m_colour(colour), m_toneHz(toneHz), m_port(freePort())
{
}

TvChannel::~TvChannel()
{
    kill();
}

// Binding to port 0 lets the system choose a free loopback port. The socket closes on return, so
// the port is free when it is chosen, but nothing holds it for the channel afterwards.
quint16 TvChannel::freePort()
{
    QUdpSocket socket;
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return socket.localPort();
}

QString TvChannel::streamUrl() const
{
    return QStringLiteral("udp://@127.0.0.1:%1").arg(m_port);
}

bool TvChannel::start()
{
    // Small and cheap to encode: the machine is shared with benchmarks.
    // The upper half is the channel's colour, the lower half a moving grey test pattern:
    // no colour of the picture but its own.
    const QString picture =
        QStringLiteral("color=c=%1:size=320x120:rate=25[top];"
                       "testsrc=size=320x120:rate=25,hue=s=0[bottom];[top][bottom]vstack")
            .arg(m_colour.name().replace(QLatin1Char('#'), QLatin1String("0x")));
    const QString tone = QStringLiteral("sine=frequency=%1:sample_rate=48000").arg(m_toneHz);
    // -re sends at real-time speed rather than as fast as ffmpeg can encode. -g 25 puts a keyframe
    // every second at 25 frames a second, so a reader that joins late shows a picture within about
    // a second. pkt_size=1316 puts seven 188-byte TS packets into each datagram.
    const QStringList arguments{"-hide_banner",
                                "-loglevel",
                                "error",
                                "-nostdin",
                                "-re",
                                "-f",
                                "lavfi",
                                "-i",
                                picture,
                                "-f",
                                "lavfi",
                                "-i",
                                tone,
                                "-c:v",
                                "libx264",
                                "-preset",
                                "ultrafast",
                                "-tune",
                                "zerolatency",
                                "-g",
                                "25",
                                "-pix_fmt",
                                "yuv420p",
                                "-c:a",
                                "aac",
                                "-b:a",
                                "64k",
                                "-ac",
                                "2",
                                "-f",
                                "mpegts",
                                QStringLiteral("udp://127.0.0.1:%1?pkt_size=1316").arg(m_port)};
    // ffmpeg's errors go straight to the test's own stderr.
    m_ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
    // True once the process has launched within ten seconds; this does not show that the stream is
    // flowing yet.
    return m_ffmpeg.waitForStarted(10000);
}

void TvChannel::kill()
{
    // Returns early when the sender was never started or has already ended, so the destructor can
    // call kill after an explicit kill.
    if (m_ffmpeg.state() == QProcess::NotRunning)
        return;
    m_ffmpeg.kill();
    m_ffmpeg.waitForFinished(10000);
}
