#pragma once

#include <QMetaType>
#include <QProcess>
#include <QSize>
#include <QString>

// A short live test channel: ffmpeg sends a test picture (a red square in the top-left
// corner) and a sine tone as MPEG-TS (H.264 + AAC) to a loopback UDP port.
struct TestChannelFormat
{
    QSize size{160, 120};
    int sampleAspect = 1; // horizontal pixel aspect, over 1
    int sampleRate = 48000;
    int channels = 2;
    int toneHz = 440;
    // Every channel a tone of its own (channelToneHz), instead of one tone in all of them.
    bool toneEachChannel = false;
    bool withAudio = true;
    bool withVideo = true;
    // As a broadcaster sends standard definition: MPEG-2 video at 25 pictures a second and MPEG
    // audio layer II, 6 Mbit/s in all (instead of H.264 and AAC at a small rate).
    bool broadcast = false;
    // In RTP packets (payload type 33, as IPTV head-ends send it) instead of bare datagrams.
    bool rtp = false;
};
Q_DECLARE_METATYPE(TestChannelFormat)

// The tone of channel `index` (in the encoder's order) when each channel has its own: 300, 450,
// 600 Hz and so on, and 100 Hz for a low-frequency channel, which carries no more.
int channelToneHz(int channels, int index);

class TestChannel
{
public:
    ~TestChannel();

    // A loopback UDP port that nothing listens on right now.
    static quint16 freePort();

    // Starts sending; `seconds` 0 sends until stop().
    bool start(quint16 port, const TestChannelFormat &format, int seconds = 0);
    void stop();
    bool waitForEnd(int ms);

private:
    QProcess m_ffmpeg;
};
