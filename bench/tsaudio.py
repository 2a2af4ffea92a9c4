"""The sound frames of an MPEG-TS stream as a relay passed it on, and which of them a player
could decode at all: for bench/impairment, the best any player can do with the datagrams that
arrived, beside what the player made of them.

A frame can be decoded when every byte of it arrived. A demultiplexer that needs each PES header
(libVLC's does) also loses every frame of a PES whose first transport packet was lost, so that
is worked out too. Frames are those of the first audio stream of the first program (the one the
players play): AAC in ADTS and MPEG audio layers I to III. Anything else gives no figures."""

import collections

PACKET = 188
TICKS = 90000  # PES time stamps, per second
WINDOW_TICKS = TICKS // 100  # the 10 ms windows in which a recording is judged heard or silent
ADTS_RATES = [96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025,
              8000, 7350]
MPEG_RATES = {3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000]}
# kbit/s by (MPEG-1?, layer) and the header's index 1..14
MPEG_BITRATES = {
    (True, 1): [32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448],
    (True, 2): [32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384],
    (True, 3): [32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
    (False, 1): [32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256],
    (False, 2): [8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
    (False, 3): [8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
}
AUDIO_STREAM_TYPES = {0x03: "mpeg", 0x04: "mpeg", 0x0f: "adts"}

Frame = collections.namedtuple("Frame", "pts ticks intact header_arrived")
Pes = collections.namedtuple("Pes", "pts arrived_at header_arrived chunks")


def _pid(packet):
    return ((packet[1] & 0x1f) << 8) | packet[2]


def _payload(packet):
    control = (packet[3] >> 4) & 3
    if not control & 1:
        return b""
    start = 4 + (1 + packet[4] if control & 2 else 0)
    return packet[start:]


def _packets(record):
    """(datagram index, packet) of every transport packet sent, lost or not."""
    for index, (_at, _dropped, data) in enumerate(record):
        for at in range(0, len(data) - PACKET + 1, PACKET):
            if data[at] == 0x47:
                yield index, data[at:at + PACKET]


def _section(packet):
    payload = _payload(packet)
    if not packet[1] & 0x40 or not payload:
        return None
    section = payload[1 + payload[0]:]
    return section if len(section) >= 12 else None


def _first_audio_stream(record):
    """(pid, kind) of the first program's first audio stream, from the first PAT and PMT."""
    pmt_pid = None
    for _index, packet in _packets(record):
        section = _section(packet)
        if section is None:
            continue
        if _pid(packet) == 0 and section[0] == 0x00 and pmt_pid is None:
            entries = section[8:3 + (((section[1] & 0x0f) << 8) | section[2]) - 4]
            for at in range(0, len(entries) - 3, 4):
                if (entries[at] << 8 | entries[at + 1]) != 0:  # program 0: the network's
                    pmt_pid = ((entries[at + 2] & 0x1f) << 8) | entries[at + 3]
                    break
        elif pmt_pid is not None and _pid(packet) == pmt_pid and section[0] == 0x02:
            end = 3 + (((section[1] & 0x0f) << 8) | section[2]) - 4
            at = 12 + (((section[10] & 0x0f) << 8) | section[11])
            while at + 5 <= end:
                kind = AUDIO_STREAM_TYPES.get(section[at])
                if kind:
                    return ((section[at + 1] & 0x1f) << 8) | section[at + 2], kind
                at += 5 + (((section[at + 3] & 0x0f) << 8) | section[at + 4])
            return None
    return None


def _pes_packets(record, pid):
    """The PES packets of `pid` with, for each payload byte run, the datagram it came in."""
    found = []
    current = None
    for index, packet in _packets(record):
        if _pid(packet) != pid:
            continue
        payload = _payload(packet)
        if packet[1] & 0x40:
            if len(payload) < 14 or payload[:3] != b"\x00\x00\x01":
                current = None
                continue
            pts = None
            if payload[7] & 0x80:
                b = payload[9:14]
                pts = ((b[0] >> 1) & 7) << 30 | b[1] << 22 | (b[2] >> 1) << 15 | b[3] << 7 | b[4] >> 1
            start = 9 + payload[8]
            current = Pes(pts, record[index][0], not record[index][1], [(index, payload[start:])])
            found.append(current)
        elif current is not None and payload:
            current.chunks.append((index, payload))
    return found


def _adts_frame(data, at):
    """(length, samples, rate) of the ADTS frame at `at`, or None."""
    if at + 7 > len(data) or data[at] != 0xff or data[at + 1] & 0xf6 != 0xf0:
        return None
    rate_index = (data[at + 2] >> 2) & 0x0f
    length = ((data[at + 3] & 3) << 11) | (data[at + 4] << 3) | (data[at + 5] >> 5)
    if rate_index >= len(ADTS_RATES) or length < 7:
        return None
    return length, 1024 * ((data[at + 6] & 3) + 1), ADTS_RATES[rate_index]


def _mpeg_frame(data, at):
    """(length, samples, rate) of the MPEG audio frame at `at`, or None."""
    if at + 4 > len(data) or data[at] != 0xff or data[at + 1] & 0xe0 != 0xe0:
        return None
    version = (data[at + 1] >> 3) & 3
    layer = 4 - ((data[at + 1] >> 1) & 3)
    bitrate_index = data[at + 2] >> 4
    rate_index = (data[at + 2] >> 2) & 3
    if version == 1 or layer == 4 or not 1 <= bitrate_index <= 14 or rate_index == 3:
        return None
    mpeg1 = version == 3
    kbits = MPEG_BITRATES[(mpeg1, layer)][bitrate_index - 1]
    rate = MPEG_RATES[version][rate_index]
    padding = (data[at + 2] >> 1) & 1
    if layer == 1:
        return (12000 * kbits // rate + padding) * 4, 384, rate
    samples = 576 if layer == 3 and not mpeg1 else 1152
    return samples // 8 * 1000 * kbits // rate + padding, samples, rate


def sound_frames(record):
    """Every sound frame the sender sent, in order of time, or None for a stream whose sound
    is not parsed here. `record`: the relay's (time, dropped, datagram) of each one received."""
    stream = _first_audio_stream(record)
    if stream is None:
        return None
    pid, kind = stream
    parse = _adts_frame if kind == "adts" else _mpeg_frame
    frames = []
    packets = _pes_packets(record, pid)
    for pes in packets:
        if pes.pts is None:
            continue
        data = bytearray()
        owners = []
        for index, chunk in pes.chunks:
            data += chunk
            owners.extend([index] * len(chunk))
        at = 0
        pts = pes.pts
        while True:
            frame = parse(data, at)
            if frame is None or at + frame[0] > len(data):
                break
            length, samples, rate = frame
            intact = not any(record[index][1] for index in set(owners[at:at + length]))
            ticks = samples * TICKS // rate
            frames.append(Frame(pts, ticks, intact, pes.header_arrived))
            at += length
            pts += ticks
    frames.sort(key=lambda frame: frame.pts)
    return frames, arrival_offset(packets)


def arrival_offset(packets):
    """The median of (arrival time - time stamp) of the PES packets, in seconds: puts a time
    stamp on the relay's clock."""
    offsets = sorted(pes.arrived_at - pes.pts / TICKS for pes in packets if pes.pts is not None)
    return offsets[len(offsets) // 2] if offsets else None


def heard_windows(frames, usable):
    """10 ms windows from the first frame on: heard unless frames that cannot be decoded cover
    all of it (a recording counts any sound in a window as heard)."""
    first = frames[0].pts
    count = (frames[-1].pts + frames[-1].ticks - first) // WINDOW_TICKS + 1
    silent = [0] * count  # ticks of each window covered by frames that cannot be decoded
    for frame in frames:
        if usable(frame):
            continue
        start, end = frame.pts - first, frame.pts - first + frame.ticks
        for window in range(start // WINDOW_TICKS, min(count, end // WINDOW_TICKS + 1)):
            low, high = window * WINDOW_TICKS, (window + 1) * WINDOW_TICKS
            silent[window] += max(0, min(end, high) - max(start, low))
    return [covered < WINDOW_TICKS for covered in silent]


def share_and_longest(heard):
    longest = current = 0
    for flag in heard:
        current = 0 if flag else current + 1
        longest = max(longest, current)
    return sum(heard) / max(1, len(heard)), longest * 10


def best_possible(record, recording, measured_from, sound_began_at, latency_range=(0.2, 1.5)):
    """What the datagrams that arrived allow over the measured part of a paced recording.

    recording: heard flags of its 10 ms windows; measured_from: the first measured window;
    sound_began_at: when its first window played, in seconds on the relay's clock. The stream is
    put beside it where its undecodable frames best meet the recording's silences, with the
    sound played between `latency_range` seconds after it arrived; without any silence to meet,
    in the middle of that range. Returns None for a stream whose sound is not parsed here, or
    {"best": (share, longest ms), "pes": (share, longest ms)}: the second for a demultiplexer
    that loses a PES with its header."""
    parsed = sound_frames(record)
    if parsed is None or not parsed[0] or parsed[1] is None:
        return None
    frames, offset = parsed
    best = heard_windows(frames, lambda frame: frame.intact)
    whole = heard_windows(frames, lambda frame: frame.intact and frame.header_arrived)
    # Window i of the recording plays stream window i - shift when the sound plays L seconds
    # after it arrived: shift = (first frame's arrival - sound_began_at + L) * 100.
    first_arrival = offset + frames[0].pts / TICKS
    shifts = list(range(int(round((first_arrival - sound_began_at + latency_range[0]) * 100)),
                        int(round((first_arrival - sound_began_at + latency_range[1]) * 100)) + 1))
    silences = [i for i in range(measured_from, len(recording)) if not recording[i]]
    silent_in_stream = set(i for i, flag in enumerate(whole) if not flag)

    def matches(shift):
        return sum(1 for i in silences if i - shift in silent_in_stream)

    scores = [(matches(shift), -abs(index - len(shifts) // 2), shift)
              for index, shift in enumerate(shifts)]
    shift = max(scores)[2] if scores else 0

    def over_window(model):
        return [model[i - shift] if 0 <= i - shift < len(model) else True
                for i in range(measured_from, len(recording))]

    return {"best": share_and_longest(over_window(best)),
            "pes": share_and_longest(over_window(whole))}
