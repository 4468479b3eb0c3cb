#!/usr/bin/env python3
"""Soak load on a running travik server: clients that join, send their state, rockets and chat
lines, now and then bytes no honest client sends, and leave (in order or by reset) and join
again, for a bounded time, on the loopback interface only. Every SAMPLE seconds the server's
resident memory and open file descriptors are read from /proc; the figures are printed as a
table and summed up at the end.

Usage: soak_net.py PID PORT SECONDS [CLIENTS]
"""

import random
import socket
import struct
import sys
import threading
import time

START, END = 0xF000, 0xFF00
SAMPLE = 10


def words(*ws):
    return b"".join(struct.pack("<i", w) for w in ws)


def floats(*fs):
    return b"".join(struct.pack("<f", f) for f in fs)


def player(pid, rng):
    pos = (rng.uniform(-90, 90), rng.uniform(0, 30), rng.uniform(-90, 90))
    return words(START, pid, 10) + floats(*pos) + floats(0.0, 0.0, 0.0, 1.0) + words(END)


def rocket(pid, rng):
    return (words(START, pid, 14) + floats(rng.uniform(-50, 50), 10.0, rng.uniform(-50, 50))
            + floats(0.0, 0.0, -1.2) + floats(1.2) + words(END))


def chat(pid, text):
    body = bytearray(64)
    text = text[:59]
    body[1:1 + len(text)] = text
    return words(START, pid, 15) + bytes(body) + words(END)


def rss_and_fds(pid):
    rss = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    import os
    fds = len(os.listdir(f"/proc/{pid}/fd"))
    return rss, fds


class Stats:
    def __init__(self):
        self.lock = threading.Lock()
        self.joins = 0
        self.refused = 0
        self.bytes_sent = 0
        self.bytes_read = 0


def client(port, deadline, seed, stats):
    rng = random.Random(seed)
    while time.time() < deadline:
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.settimeout(3)
        try:
            s.connect(("127.0.0.1", port))
            identity = b""
            while len(identity) < 20:
                part = s.recv(20 - len(identity))
                if not part:
                    raise ConnectionError("closed before the identity")
                identity += part
            pid = struct.unpack_from("<i", identity, 8)[0]
            with stats.lock:
                stats.joins += 1
            s.setblocking(False)
            stay = time.time() + rng.uniform(0.5, 6.0)
            frame = 0
            while time.time() < min(stay, deadline):
                out = player(pid, rng)
                if frame % 30 == 0:
                    out += rocket(pid, rng)
                if frame % 45 == 0:
                    out += chat(pid, b"soak %d from %d" % (frame, pid))
                if rng.random() < 0.01:
                    # What no honest client sends: another pid, a server kind, junk.
                    out += words(START, (pid % 19) + 1, 12, 3, 1, END)
                    out += bytes(rng.randrange(256) for _ in range(rng.randrange(1, 200)))
                try:
                    s.send(out)
                    with stats.lock:
                        stats.bytes_sent += len(out)
                except (BlockingIOError, InterruptedError):
                    pass
                try:
                    while True:
                        data = s.recv(65536)
                        if not data:
                            raise ConnectionError("server closed")
                        with stats.lock:
                            stats.bytes_read += len(data)
                except (BlockingIOError, InterruptedError):
                    pass
                frame += 1
                time.sleep(1 / 60)
            if rng.random() < 0.3:
                # Leave by reset instead of an orderly close.
                s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        except (OSError, ConnectionError):
            with stats.lock:
                stats.refused += 1
            time.sleep(0.2)
        finally:
            s.close()
        time.sleep(rng.uniform(0.0, 0.5))


def main():
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    server_pid, port, seconds = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
    clients = int(sys.argv[4]) if len(sys.argv) > 4 else 8
    start = time.time()
    deadline = start + seconds
    stats = Stats()
    threads = [threading.Thread(target=client, args=(port, deadline, i, stats), daemon=True)
               for i in range(clients)]
    samples = [(0.0,) + rss_and_fds(server_pid)]
    print("seconds  rss_kib  fds  joins")
    print("%7.0f %8d %4d %6d" % (0, samples[0][1], samples[0][2], 0))
    for t in threads:
        t.start()
    while time.time() < deadline:
        time.sleep(min(SAMPLE, max(0.0, deadline - time.time())))
        rss, fds = rss_and_fds(server_pid)
        samples.append((time.time() - start, rss, fds))
        print("%7.0f %8d %4d %6d" % (samples[-1][0], rss, fds, stats.joins), flush=True)
    for t in threads:
        t.join(timeout=10)
    time.sleep(2)
    rss, fds = rss_and_fds(server_pid)
    samples.append((time.time() - start, rss, fds))
    print("%7.0f %8d %4d %6d  (all clients gone)" % (samples[-1][0], rss, fds, stats.joins))
    # The first minute warms up (allocator pools, the shared player model); growth is judged
    # from there on.
    settled = [s for s in samples if s[0] >= 60] or samples
    print("joins %d, failed connections %d, sent %d bytes, read %d bytes" %
          (stats.joins, stats.refused, stats.bytes_sent, stats.bytes_read))
    print("rss KiB: start %d, after 1 min %d, end %d, max %d; fds: start %d, end %d, max %d" %
          (samples[0][1], settled[0][1], samples[-1][1], max(s[1] for s in samples),
           samples[0][2], samples[-1][2], max(s[2] for s in samples)))


if __name__ == "__main__":
    main()
