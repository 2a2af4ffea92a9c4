"""A loopback UDP relay that impairs a stream as a real network does: random loss, bursts of
loss, independent delays (which reorder datagrams), jitter with the order kept, and outages.
This kernel has no netem; the relay stands in for it between a sender and the player.

As a program: python3 bench/udprelay.py LISTEN_PORT TARGET_PORT [--loss P] [--burst N]
[--delay MIN-MAX] [--jitter MIN-MAX] [--outage START+SECONDS] [--seed S]"""

import argparse
import heapq
import random
import select
import socket
import threading
import time


class Relay:
    """Receives on 127.0.0.1:listen_port and forwards to 127.0.0.1:target_port.

    loss: probability that a datagram is lost; burst: datagrams lost in a row at each loss
    (1: independent losses); delay_ms (min, max): each datagram delayed independently by a
    uniform time, so later ones may overtake it; jitter_ms (min, max): delays drawn the same
    way but never earlier than the previous datagram's departure, so the order is kept;
    outage (start_s, seconds): nothing passes in that window after the first datagram;
    record: keeps (arrival time, lost, datagram) of every datagram received in `self.record`,
    for working out afterwards what was lost with which datagram."""

    def __init__(self, listen_port, target_port, loss=0.0, burst=1, delay_ms=None,
                 jitter_ms=None, outage=None, seed=1, record=False):
        self.target = ("127.0.0.1", target_port)
        self.loss = loss
        self.burst = max(1, burst)
        self.delay_ms = delay_ms
        self.jitter_ms = jitter_ms
        self.outage = outage
        self.random = random.Random(seed)
        self.received = 0
        self.dropped = 0
        self.first_at = None
        self.outage_ended_at = None
        self.record = [] if record else None
        self._burst_left = 0
        self._queue = []
        self._sequence = 0
        self._last_departure = 0.0
        self._stop = threading.Event()
        self._in = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self._in.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
        self._in.bind(("127.0.0.1", listen_port))
        self._out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def close(self):
        self._stop.set()
        self._thread.join(5)
        self._in.close()
        self._out.close()

    def _lost(self, now):
        if self.outage and self.first_at is not None:
            start, seconds = self.outage
            into = now - self.first_at
            if start <= into < start + seconds:
                return True
            if into >= start + seconds and self.outage_ended_at is None:
                self.outage_ended_at = self.first_at + start + seconds
        if self._burst_left > 0:
            self._burst_left -= 1
            return True
        if self.loss > 0 and self.random.random() < self.loss:
            self._burst_left = self.burst - 1
            return True
        return False

    def _departure(self, now):
        if self.delay_ms:
            return now + self.random.uniform(*self.delay_ms) / 1000.0
        if self.jitter_ms:
            departure = max(now + self.random.uniform(*self.jitter_ms) / 1000.0,
                            self._last_departure)
            self._last_departure = departure
            return departure
        return now

    def _run(self):
        while not self._stop.is_set():
            timeout = 0.05
            if self._queue:
                timeout = max(0.0, min(timeout, self._queue[0][0] - time.monotonic()))
            readable, _, _ = select.select([self._in], [], [], timeout)
            now = time.monotonic()
            if readable:
                data = self._in.recv(65536)
                if self.first_at is None:
                    self.first_at = now
                self.received += 1
                lost = self._lost(now)
                if self.record is not None:
                    self.record.append((now, lost, data))
                if lost:
                    self.dropped += 1
                else:
                    self._sequence += 1
                    heapq.heappush(self._queue, (self._departure(now), self._sequence, data))
            while self._queue and self._queue[0][0] <= time.monotonic():
                _, _, data = heapq.heappop(self._queue)
                try:
                    self._out.sendto(data, self.target)
                except OSError:
                    pass


def _range(text):
    low, high = text.split("-")
    return float(low), float(high)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("listen_port", type=int)
    parser.add_argument("target_port", type=int)
    parser.add_argument("--loss", type=float, default=0.0, help="probability, 0 to 1")
    parser.add_argument("--burst", type=int, default=1)
    parser.add_argument("--delay", type=_range, help="MIN-MAX ms, independent (reorders)")
    parser.add_argument("--jitter", type=_range, help="MIN-MAX ms, order kept")
    parser.add_argument("--outage", help="START+SECONDS after the first datagram")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    outage = None
    if args.outage:
        start, seconds = args.outage.split("+")
        outage = (float(start), float(seconds))
    relay = Relay(args.listen_port, args.target_port, args.loss, args.burst, args.delay,
                  args.jitter, outage, args.seed)
    try:
        while True:
            time.sleep(1)
    except KeyboardInterrupt:
        pass
    relay.close()
    print("received %d, dropped %d" % (relay.received, relay.dropped))


if __name__ == "__main__":
    main()
