/*
 * Runs ffmpeg as a child process that generates test video and audio and streams them as MPEG-TS
 * over loopback UDP or RTP. start() builds the argument list from a TestChannelFormat. It adds
 * lavfi inputs for a test picture and either one sine or a tone per channel, then broadcast-style
 * MPEG-2 and MP2 encoding or H.264 and AAC, then the output URL. stop() kills the process and the
 * destructor calls it, and waitForEnd() waits for a limited run to finish.
 */
#include "TestChannel.h"

#include <QUdpSocket>

TestChannel::~TestChannel()
{
    stop();
}

namespace {
// The layouts of the AAC encoder for a channel count, and where their low-frequency channel is.
QString channelLayout(int channels)
{
    // Indexed by channel count minus one; counts outside 1 to 8 give an empty layout.
    static const char *const layouts[] = {"mono", "stereo", "3.0", "quad",
                                          "5.0",  "5.1",    "6.1", "7.1"};
    return channels >= 1 && channels <= 8 ? QString::fromLatin1(layouts[channels - 1]) : QString();
}

bool isLowFrequencyChannel(int channels, int index)
{
    // In the layouts of six or more channels the fourth one, index 3, is the low-frequency
    // channel.
    return channels >= 6 && index == 3;
}

// A sine in every channel, each at its own pitch.
QString channelTones(const TestChannelFormat &format)
{
    QStringList expressions;
    for (int i = 0; i < format.channels; ++i)
        expressions << QStringLiteral("0.5*sin(%1*2*PI*t)").arg(channelToneHz(format.channels, i));
    // Two channels at 48000 Hz give
    // aevalsrc=0.5*sin(300*2*PI*t)|0.5*sin(450*2*PI*t):s=48000:c=stereo, each tone at half of full
    // scale.
    return QStringLiteral("aevalsrc=%1:s=%2:c=%3")
        .arg(expressions.join(QLatin1Char('|')))
        .arg(format.sampleRate)
        .arg(channelLayout(format.channels));
}
} // namespace

int channelToneHz(int channels, int index)
{
    // Six channels give 300, 450, 600, 100, 900 and 1050 Hz: the low-frequency index still counts
    // in the spacing of the others.
    return isLowFrequencyChannel(channels, index) ? 100 : 300 + 150 * index;
}

quint16 TestChannel::freePort()
{
    QUdpSocket socket;
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    // The socket closes on return, leaving the port the system chose unbound.
    return socket.localPort();
}

bool TestChannel::start(quint16 port, const TestChannelFormat &format, int seconds)
{
    // -re makes ffmpeg read its generated inputs at their own rate, so the stream arrives at live
    // pace.
    QStringList arguments{"-hide_banner", "-loglevel", "error", "-nostdin", "-re"};
    if (format.withVideo) {
        // QString::arg fills the lowest-numbered marker first, so the four calls fill %1 to %4 in
        // order although %4 appears before %3.
        const QString video = QStringLiteral("testsrc=size=%1x%2:rate=%4,"
                                             "drawbox=x=0:y=0:w=32:h=32:color=red:t=fill,setsar=%3")
                                  .arg(format.size.width())
                                  .arg(format.size.height())
                                  .arg(format.sampleAspect)
                                  .arg(format.broadcast ? 25 : 10);
        arguments << "-f"
                  << "lavfi"
                  << "-i" << video;
    }
    if (format.withAudio) {
        arguments << "-f"
                  << "lavfi"
                  << "-i"
                  << (format.toneEachChannel ? channelTones(format)
                                             : QStringLiteral("sine=frequency=%1:sample_rate=%2")
                                                   .arg(format.toneHz)
                                                   .arg(format.sampleRate));
    }
    if (seconds > 0)
        arguments << "-t" << QString::number(seconds);
    if (format.withVideo && format.broadcast) {
        arguments << "-c:v"
                  << "mpeg2video"
                  << "-b:v"
                  << "5600k"
                  << "-maxrate"
                  << "5600k"
                  << "-bufsize"
                  << "1835k"
                  << "-g"
                  << "12";
    } else if (format.withVideo) {
        // A keyframe every 5 pictures at 10 a second gives one each half second.
        arguments << "-c:v"
                  << "libx264"
                  << "-preset"
                  << "ultrafast"
                  << "-tune"
                  << "zerolatency"
                  << "-g"
                  << "5"
                  << "-pix_fmt"
                  << "yuv420p";
    }
    if (format.withAudio && format.broadcast) {
        arguments << "-c:a"
                  << "mp2"
                  << "-b:a"
                  << "192k"
                  << "-ac" << QString::number(format.channels);
    } else if (format.withAudio) {
        // Stereo gets 64 kbit/s and six channels 192 kbit/s.
        arguments << "-c:a"
                  << "aac"
                  << "-b:a" << QStringLiteral("%1k").arg(qMax(64, 32 * format.channels)) << "-ac"
                  << QString::number(format.channels);
    }
    if (format.broadcast)
        arguments << "-muxrate"
                  << "6000k";
    // 1316 bytes are seven 188-byte transport packets; the RTP size of 1328 adds the 12-byte RTP
    // header to that.
    if (format.rtp)
        arguments << "-f"
                  << "rtp_mpegts" << QStringLiteral("rtp://127.0.0.1:%1?pkt_size=1328").arg(port);
    else
        arguments << "-f"
                  << "mpegts" << QStringLiteral("udp://127.0.0.1:%1?pkt_size=1316").arg(port);
    // ffmpeg's error output goes straight to the test's own.
    m_ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
    return m_ffmpeg.waitForStarted(10000);
}

void TestChannel::stop()
{
    if (m_ffmpeg.state() == QProcess::NotRunning)
        return;
    m_ffmpeg.kill();
    m_ffmpeg.waitForFinished(10000);
}

bool TestChannel::waitForEnd(int ms)
{
    // True at once when ffmpeg has already exited.
    return m_ffmpeg.state() == QProcess::NotRunning || m_ffmpeg.waitForFinished(ms);
}
