"""Shared parts of the television benchmarks (bench/zap, bench/playback): the 720p50 and
1080p50 channels, encoded once and sent as they are to loopback ports at a head-end's pace, the demo service as the page
and session server, the real client on the demo player page, and readings of /proc."""

import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("TELORA_BUILD_DIR") or os.path.join(ROOT, "build")
BIN = os.path.join(BUILD, "bin")
MEDIA = os.path.join(BUILD, "bench-media")
CLK_TCK = os.sysconf("SC_CLK_TCK")
# name -> (loopback port, tone, seconds of the file, picture size, video bit rate); away from the
# demo's own 5004-5008. The played ones are long enough that a measured window of bench/playback
# holds no loop of the file, whose time stamps jump where it starts over.
CHANNELS = {"bench1": (5410, 440, 90, "1280x720", "4M"),
            "bench2": (5412, 660, 30, "1280x720", "4M"),
            "hd1": (5414, 880, 90, "1920x1080", "8M")}
# Sent at this multiple of the file's average bit rate, as an IPTV head-end paces a stream: no
# key frame arrives as one burst that overflows the receive buffer.
PACE_FACTOR = 2.5
TERM_GRACE_S = 3.0
# How often the player page asks for scripts. Each poll is a request and some script in the
# page, work that lands in the measured windows: the benchmarks ask once a second.
REMOTE_POLL_MS = 1000
FLOOR_ATTEMPTS = 5
FLOOR_TIMEOUT_S = 10


class BenchError(Exception):
    """A failure that ends a benchmark with a message and exit status 1."""


def log(message):
    print(message, file=sys.stderr, flush=True)


def build(targets):
    subprocess.run([os.path.join(ROOT, "scripts", "build")] + targets, check=True,
                   stdout=subprocess.DEVNULL)


def ensure_display(script):
    """Re-runs the script under scripts/with-x when no X display is set."""
    if os.environ.get("DISPLAY"):
        return
    with_x = os.path.join(ROOT, "scripts", "with-x")
    log("%s: no DISPLAY set; running under scripts/with-x" % os.path.basename(script))
    os.execv(with_x, [with_x, sys.executable, os.path.abspath(script), "--no-build"] +
             sys.argv[1:])


def stream_url(name):
    return "udp://@127.0.0.1:%d" % CHANNELS[name][0]


def channel_file(name):
    """The channel as a file, encoded once: 50 fps, a key frame every second."""
    os.makedirs(MEDIA, exist_ok=True)
    tone, seconds, size, rate = CHANNELS[name][1:]
    path = os.path.join(MEDIA, "%s-%ds-%s.ts" % (name, seconds, size))
    if os.path.exists(path):
        return path
    log("encoding %s (%d s of %s at 50 fps), once" % (name, seconds, size))
    partial = path + ".part.ts"
    subprocess.run(
        ["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
         "-f", "lavfi", "-i", "testsrc2=size=%s:rate=50" % size,
         "-f", "lavfi", "-i", "sine=frequency=%d:sample_rate=48000" % tone,
         "-t", str(seconds),
         "-c:v", "libx264", "-preset", "veryfast", "-g", "50", "-keyint_min", "50",
         "-sc_threshold", "0", "-pix_fmt", "yuv420p", "-b:v", rate, "-maxrate", rate,
         "-bufsize", "%dM" % (int(rate[:-1]) // 2), "-c:a", "aac", "-b:a", "128k", "-ac", "2",
         "-f", "mpegts", partial], check=True)
    os.rename(partial, path)
    return path


class Senders:
    """ffmpeg sending each channel file as it is, looped, at its own pace."""

    def __init__(self, names):
        self.processes = {}
        for name in names:
            self.start(name)

    def start(self, name):
        port, _tone, seconds = CHANNELS[name][:3]
        path = channel_file(name)
        bitrate = int(os.path.getsize(path) * 8 / seconds * PACE_FACTOR)
        self.processes[name] = subprocess.Popen(
            ["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-re",
             "-stream_loop", "-1", "-i", path, "-c", "copy",
             "-f", "mpegts", "udp://127.0.0.1:%d?pkt_size=1316&bitrate=%d" % (port, bitrate)],
            stdin=subprocess.DEVNULL)

    def restart(self, name):
        """Sends the channel from the start of its file again."""
        stop_process(self.processes[name], group=False)
        self.start(name)

    def stop(self):
        for process in self.processes.values():
            stop_process(process, group=False)


def stop_process(process, group=True):
    if process.poll() is not None:
        return
    try:
        if group:
            os.killpg(process.pid, signal.SIGTERM)
        else:
            process.terminate()
    except ProcessLookupError:
        return
    try:
        process.wait(TERM_GRACE_S)
    except subprocess.TimeoutExpired:
        try:
            if group:
                os.killpg(process.pid, signal.SIGKILL)
            else:
                process.kill()
        except ProcessLookupError:
            pass
        process.wait()


class DemoService:
    """The bundled demo service on a free loopback port."""

    def __init__(self, work_dir):
        port_file = os.path.join(work_dir, "port")
        self.log_path = os.path.join(work_dir, "server.log")
        with open(self.log_path, "wb") as out:
            self.process = subprocess.Popen(
                [sys.executable, os.path.join(ROOT, "demo", "server.py"), "--port", "0",
                 "--port-file", port_file, "--quiet"],
                stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 10
        self.port = None
        while self.port is None:
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise BenchError("the demo service did not start; see %s" % self.log_path)
            try:
                with open(port_file) as f:
                    text = f.read().strip()
                self.port = int(text) if text else None
            except FileNotFoundError:
                pass
            time.sleep(0.05)
        self.host = "127.0.0.1:%d" % self.port
        self.opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))

    def get(self, path, **query):
        url = "http://%s%s" % (self.host, path)
        if query:
            url += "?" + urllib.parse.urlencode(query)
        with self.opener.open(url, timeout=5) as reply:
            return reply.read()

    def events(self):
        return json.loads(self.get("/__events"))

    def queue_join(self, name):
        body = json.dumps({"authorized": "YES", "channel_session_id": "bench-%s" % name,
                           "stream_url": stream_url(name), "refresh_interval": 60000})
        self.get("/__tserver", route="join", body=body)

    def run_in_player(self, script):
        self.get("/__hook", page="/player/remote", js=script)

    def stop(self):
        stop_process(self.process, group=False)


def proc_cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime, fields 14 and 15 of the whole line.
    return (int(fields[11]) + int(fields[12])) / CLK_TCK


def proc_rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise BenchError("no VmRSS for process %d" % pid)


def x_server_pid():
    """The X server of $DISPLAY (Xvfb under scripts/with-x), or None."""
    display = os.environ.get("DISPLAY", "")
    display = display[display.find(":"):].split(".")[0]
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                argv = f.read().split(b"\0")
        except OSError:
            continue
        name = os.path.basename(argv[0].decode(errors="replace"))
        if name in ("Xvfb", "Xorg", "X", "Xephyr") and display.encode() in argv:
            return int(entry)
    return None


class Client:
    """The real Telora on the demo player page, isolated, sound into a WAV file, the plug-in's
    counters into a stats file."""

    def __init__(self, service, work_dir, channel, extra_env=None):
        self.service = service
        self.work_dir = work_dir
        self.stats_path = os.path.join(work_dir, "plugin-stats")
        if os.path.exists(self.stats_path):
            os.remove(self.stats_path)  # a previous client's
        home = os.path.join(work_dir, "home")
        env = dict(os.environ)
        for name in ("config", "data", "cache"):
            path = os.path.join(home, "." + name)
            os.makedirs(path, exist_ok=True)
            env["XDG_%s_HOME" % name.upper()] = path
        env.update({"HOME": home, "WATCH_SERVER": service.host,
                    "TELORA_AUDIO_DEVICE": "wav:" + os.path.join(work_dir, "sound.wav"),
                    "TELORA_PLUGIN_STATS": self.stats_path, "LIBGL_ALWAYS_SOFTWARE": "1"})
        env.update(extra_env or {})
        env.pop("LD_LIBRARY_PATH", None)
        service.queue_join(channel)
        service.get("/__hook", page="/wdp",
                    js="location.href = '/player?remote=1&poll=%d&cname=%s';" % (REMOTE_POLL_MS,
                                                                               channel))
        self.log_path = os.path.join(work_dir, "client.log")
        with open(self.log_path, "wb") as out:
            self.process = subprocess.Popen([os.path.join(BIN, "Telora")], env=env,
                                            stdin=subprocess.DEVNULL, stdout=out,
                                            stderr=subprocess.STDOUT, start_new_session=True)
        self.pid = self.process.pid

    def wait_for_event(self, name, timeout, count=1):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise BenchError("Telora exited (status %d); see %s" %
                                 (self.process.returncode, self.log_path))
            found = [e for e in self.service.events() if e.get("name") == name]
            if len(found) >= count:
                return found
            time.sleep(0.1)
        raise BenchError("no %d x %s within %d s; see %s" % (count, name, timeout, self.log_path))

    def stats(self):
        """The plug-in's counters as last written (about once a second)."""
        values = {}
        try:
            with open(self.stats_path) as f:
                for line in f:
                    key, value = line.split()
                    values[key] = int(value)
        except FileNotFoundError:
            raise BenchError("the plug-in wrote no counters to %s" % self.stats_path)
        return values

    def fresh_stats(self, after_ms, timeout=5):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            values = self.stats()
            if values["time_ms"] >= after_ms:
                return values
            time.sleep(0.05)
        raise BenchError("the plug-in's counters are no longer written")

    def enter_fullscreen(self, timeout=20):
        """Has the page put the picture full screen and waits until it is."""
        self.service.get("/__hook", page="/player/remote",
                         js="playerCall('enterFullscreen');")
        self.wait_for_event("plugin:didEnterFullscreen", timeout)

    def zap(self, names, count):
        """Zaps `count` times between the channels from the page (stop, setCname, start) and
        returns the times from start to didStartVideo in ms, taken in the page."""
        for index in range(count):
            self.service.queue_join(names[index % len(names)])
        script = """
(function () {
    var names = %s, count = %d, done = 0, startedAt = 0;
    var shown = window.playerEvents.didStartVideo;
    function zap() {
        var element = document.getElementById('player');
        element.stop();
        element.setCname(names[done %% names.length]);
        startedAt = Date.now();
        element.start();
    }
    window.playerEvents.didStartVideo = function () {
        var now = Date.now();
        shown.apply(this, arguments);
        if (!startedAt) return;
        window.demo.note('bench:zap', [now - startedAt]);
        startedAt = 0;
        if (++done < count) setTimeout(zap, 1000 + Math.random() * 1000);
    };
    zap();
}());
""" % (json.dumps(names), count)
        before = len([e for e in self.service.events() if e.get("name") == "bench:zap"])
        self.service.run_in_player(script)
        events = self.wait_for_event("bench:zap", 20 + count * 8, before + count)
        return [json.loads(e["detail"]["args"])[0] for e in events[before:]]

    def zap_phases(self):
        """For every zap: ms from the page's start to the plug-in's didStartBuffering and
        didFinishBuffering (server times of the page's reports, so within a few ms)."""
        phases = []
        marks = {}
        for event in self.service.events():
            name = event.get("name")
            if name in ("plugin:didStartBuffering", "plugin:didFinishBuffering"):
                marks.setdefault(name, float(event["t"]))
            elif name == "bench:zap":
                started = float(event["t"]) - json.loads(event["detail"]["args"])[0] / 1000.0
                if len(marks) == 2:
                    phases.append(tuple((marks[n] - started) * 1000.0 for n in
                                        ("plugin:didStartBuffering",
                                         "plugin:didFinishBuffering")))
                marks = {}
            elif name == "plugin:didStopVideo":
                marks = {}
        return phases

    def stop(self):
        stop_process(self.process)


def percentile(values, fraction):
    ordered = sorted(values)
    index = min(len(ordered) - 1, max(0, int(round(fraction * (len(ordered) - 1)))))
    return ordered[index]


def time_first_frame(name):
    """Milliseconds ffmpeg needs from opening the channel to its first decoded picture."""
    # Probing as short as ffmpeg allows: by default it reads 5 s of the stream before
    # decoding, which says nothing about how soon a picture can be had.
    # A probe that short now and then sees the program's audio before its video; ffmpeg then
    # maps no picture at all and waits for ever, or gives up with an error. Such a run says
    # nothing and is repeated.
    for _attempt in range(FLOOR_ATTEMPTS):
        started = time.monotonic()
        try:
            subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "fatal", "-nostdin",
                            "-analyzeduration", "0", "-probesize", "32768",
                            "-i", stream_url(name), "-frames:v", "1", "-f", "null", "-"],
                           check=True, timeout=FLOOR_TIMEOUT_S, stdin=subprocess.DEVNULL)
        except (subprocess.TimeoutExpired, subprocess.CalledProcessError):
            log("floor: ffmpeg found no picture stream on %s; again" % name)
            continue
        return (time.monotonic() - started) * 1000.0
    raise BenchError("ffmpeg found no picture on %s in %d attempts" % (name, FLOOR_ATTEMPTS))


def ffmpeg_startup_ms():
    """What starting ffmpeg costs before it opens anything (a generated picture)."""
    started = time.monotonic()
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-f", "lavfi",
                    "-i", "color=size=16x16", "-frames:v", "1", "-f", "null", "-"], check=True)
    return (time.monotonic() - started) * 1000.0


def pause_between(low=0.5, high=1.5):
    time.sleep(random.uniform(low, high))


def make_work_dir():
    return tempfile.mkdtemp(prefix="telora-tvbench-")


def remove_work_dir(path):
    shutil.rmtree(path, ignore_errors=True)
