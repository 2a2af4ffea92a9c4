#!/usr/bin/env python3
"""The demo TV channels: live MPEG-TS streams (H.264 + AAC) that ffmpeg sends to loopback UDP
ports. Each shows a test picture with the channel's name and a running clock and plays a tone
of its own pitch.

Used by demo/server.py --channels; on its own it sends the channels until Ctrl+C.

Usage: python3 demo/channels.py
"""

import ctypes
import shutil
import signal
import subprocess
import sys
import time

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

# name -> (port on 127.0.0.1, tone in Hz). The first one is also the stream of unknown names.
CHANNELS = {
    "demo1": (5004, 440),
    "demo2": (5006, 660),
    "demo3": (5008, 880),
}


def title(name):
    """What the channel list shows for a channel."""
    port, tone = CHANNELS[name]
    return "%s (%d Hz tone)" % (name.capitalize(), tone)


def stream_url(name):
    """The address the session server hands out for a channel name."""
    port = CHANNELS.get(name, next(iter(CHANNELS.values())))[0]
    return "udp://@127.0.0.1:%d" % port


def ffmpeg_command(name, port, tone):
    label = name.replace("'", "").replace(":", "").replace("\\", "")
    picture = ("testsrc=size=640x360:rate=25,"
               "drawtext=fontfile=%s:text='%s  %%{localtime\\:%%T}':fontsize=32:"
               "fontcolor=white:box=1:boxcolor=black@0.6:boxborderw=8:x=(w-tw)/2:y=h-th-24"
               % (FONT, label))
    return ["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-re",
            "-f", "lavfi", "-i", picture,
            "-f", "lavfi", "-i", "sine=frequency=%d:sample_rate=48000" % tone,
            "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-g", "25",
            "-pix_fmt", "yuv420p", "-b:v", "800k",
            "-c:a", "aac", "-b:a", "96k", "-ac", "2",
            "-f", "mpegts", "udp://127.0.0.1:%d?pkt_size=1316" % port]


def end_with_parent():
    """Runs in the child before ffmpeg starts: it gets SIGTERM when the starter dies."""
    try:
        ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except OSError:
        pass


class ChannelSenders:
    """The running ffmpeg processes of all channels."""

    def __init__(self):
        self.processes = []

    def start(self):
        if shutil.which("ffmpeg") is None:
            sys.stderr.write("demo: ffmpeg is not installed; no TV channels (run scripts/setup)\n")
            return False
        for name, (port, tone) in CHANNELS.items():
            self.processes.append(subprocess.Popen(ffmpeg_command(name, port, tone),
                                                   stdin=subprocess.DEVNULL,
                                                   preexec_fn=end_with_parent))
        return True

    def stop(self):
        for process in self.processes:
            if process.poll() is None:
                process.terminate()
        for process in self.processes:
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        self.processes.clear()


def main():
    senders = ChannelSenders()
    signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(0))
    if not senders.start():
        return 1
    for name in CHANNELS:
        print("demo: channel %s at %s" % (name, stream_url(name)), flush=True)
    try:
        while True:
            time.sleep(1)
    except KeyboardInterrupt:
        pass
    finally:
        senders.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
