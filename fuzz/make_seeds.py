#!/usr/bin/env python3
"""Writes the seed corpora of fuzz/corpus/ from the assets and test fixtures, and the
hand-made inputs of the binary formats (DDS headers, bundles). Inputs that found a fault
live beside them under names that start with "regression-" and are kept as they are."""

import os
import shutil
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(ROOT, "fuzz", "corpus")
# Seeds stay small: the corpora live in the repository.
MAX_SEED = 8192


def put(target, name, data):
    d = os.path.join(CORPUS, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def read(rel):
    with open(os.path.join(ROOT, rel), "rb") as f:
        return f.read()


def files(folder, suffixes):
    base = os.path.join(ROOT, folder)
    for dirpath, _, names in os.walk(base):
        for n in sorted(names):
            if n.endswith(suffixes):
                path = os.path.join(dirpath, n)
                if os.path.getsize(path) <= MAX_SEED:
                    yield os.path.relpath(path, ROOT)


def seed_name(rel):
    return rel.replace("/", "_")


# ---- text files ----------------------------------------------------------------------------

# csv: the first byte picks the lookup (the order of LOOKUPS in csv.cpp).
CSV_LOOKUP = {
    "models_index.csv": 0,
    "textures_index.csv": 2,
    "shprograms_index.csv": 3,
    "maps_index.csv": 4,
    "fonts_index.csv": 5,
}
for rel in list(files("assets", (".csv",))) + list(files("tests/fixtures", (".csv",))):
    put("csv", seed_name(rel), bytes([CSV_LOOKUP.get(os.path.basename(rel), 4)]) + read(rel))

for rel in list(files("assets/fonts", (".txt",))) + list(files("tests/fixtures", (".cfg",))):
    put("cfg", seed_name(rel), read(rel))
    put("font", seed_name(rel), read(rel))

for rel in ["assets/ui.txt"] + list(files("tests/fixtures", ("ui.txt", ".conf"))):
    put("conf", seed_name(rel), b"\0" + read(rel))
    put("ui", seed_name(rel), read(rel))

for rel in list(files("assets/models", (".obj",))) + list(files("tests/fixtures", (".obj",))):
    put("obj", seed_name(rel), read(rel))

for rel in list(files("assets/maps", (".map",))) + list(files("tests/fixtures", (".map",))):
    put("map", seed_name(rel), read(rel))

put("console", "commands", b"version\nman map\nman nothing\nclear\nkill\nretry\nmap_write\n"
    b"map prop crate pos 1 2 3\nmap skybox ENV_SKYBOX\nmap light x\nbogus\n\n")
put("console", "map_statements", b"map player ENT_PLAYER pos 0 10 0 rot 0 90 0\n"
    b"map prop pillar pos -5 0 5 scale 1 1 1\nmap prop NO_SUCH_MODEL\n")

put("printers", "info", b"\x01player 3 joined.")
put("printers", "error", b"\x02could not parse data around line 3: prop %s %n %d")
put("printers", "chat", b"\x17bob123hello there, %s%s%s%n")
put("printers", "plain", b"\x00" + b"x" * 300)

# ---- DDS -------------------------------------------------------------------------------------


def dds(fourcc, width, height, linear_size, mipmaps, data):
    h = bytearray(128)
    h[0:4] = b"DDS "
    struct.pack_into("<IIIII", h, 4, 124, 0, height, width, linear_size)
    struct.pack_into("<I", h, 28, mipmaps)
    h[84:88] = fourcc
    return bytes(h) + data


put("dds", "dxt1_4x4", dds(b"DXT1", 4, 4, 8, 1, bytes(range(8))))
put("dds", "dxt5_8x8_2", dds(b"DXT5", 8, 8, 64, 2, bytes(range(80))))
put("dds", "dxt3_16x16_chain", dds(b"DXT3", 16, 16, 256, 5, bytes(i % 256 for i in range(512))))
put("dds", "dxt1_16x8_chain", dds(b"DXT1", 16, 8, 64, 6, bytes(96)))

# ---- bundles ---------------------------------------------------------------------------------

START, END, SERVER = 0xF000, 0xFF00, 0xFFF0


def words(*ws):
    return b"".join(struct.pack("<i", w) for w in ws)


def floats(*fs):
    return b"".join(struct.pack("<f", f) for f in fs)


def identity(pid, team):
    return words(START, SERVER, pid, team, END)


def clt_info(pid, team):
    return words(START, SERVER, 12, pid, team, END)


def quit_notice(pid):
    return words(START, SERVER, 13, pid, END)


def player(sender, pos=(1.0, 2.0, 3.0), rot=(0.0, 0.0, 0.0, 1.0)):
    return words(START, sender, 10) + floats(*pos) + floats(*rot) + words(END)


def rocket(sender, pos=(0.0, 12.0, 0.0), vel=(0.0, 0.0, -1.2), speed=1.2):
    return words(START, sender, 14) + floats(*pos) + floats(*vel) + floats(speed) + words(END)


def message(sender, text):
    # Bytes 12 to 75: one byte, then the text from byte 13 with its zero byte by byte 72.
    body = bytearray(64)
    text = text[:59]
    body[1:1 + len(text)] = text
    return words(START, sender, 15) + bytes(body) + words(END)


greeting = identity(2, 1) + clt_info(0, 0) + clt_info(2, 1) + clt_info(3, 0)
play = player(3) + rocket(3) + message(3, b"hello") + player(0, (5.0, 0.0, 5.0))
leave = quit_notice(3) + clt_info(4, 1) + quit_notice(4)
for name, data in [("greeting", greeting), ("play", play), ("leave", leave)]:
    put("prot", name, data)

# stream and srv: each read is one size byte, then the bytes (size = 1 + byte * 17).
def reads(data, size_byte):
    out = bytearray()
    step = 1 + size_byte * 17
    for i in range(0, len(data), step):
        out += bytes([size_byte]) + data[i:i + step]
    return bytes(out)


client_stream = player(5) + rocket(5) + message(5, b"gg") + player(5, (1e9, 0.0, 0.0))
put("stream", "whole", reads(greeting + play, 40))
put("stream", "bytewise", reads(play, 0))
put("stream", "split", reads(client_stream + leave, 2))
put("srv", "own_bundles", bytes([4]) + reads(client_stream, 30))
put("srv", "others_bundles", bytes([4]) + reads(player(6) + clt_info(5, 1) + identity(5, 0), 3))

# client: chunks, each a 2-byte length and its bytes.
def chunks(*parts):
    return b"".join(struct.pack("<H", len(p)) + p for p in parts)


put("client", "session", chunks(greeting, play, leave))
put("client", "split_bundle", chunks(greeting[:10], greeting[10:], player(2) + message(2, b"x" * 70)))

# ---- sounds ----------------------------------------------------------------------------------


def wav(channels, rate, bits, fmt, samples):
    data = bytes(samples)
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16, fmt,
                         channels, rate, rate * channels * bits // 8, channels * bits // 8, bits,
                         b"data", len(data))
    return header + data


ramp16 = b"".join(struct.pack("<h", (i * 997) % 65536 - 32768) for i in range(200))
put("sound", "mono16", b"\x00" + wav(1, 22050, 16, 1, ramp16))
put("sound", "stereo16", b"\x00" + wav(2, 44100, 16, 1, ramp16))
put("sound", "mono8", b"\x00" + wav(1, 8000, 8, 1, bytes(range(256))))
put("sound", "float32", b"\x00" + wav(1, 48000, 32, 3, struct.pack("<4f", 0.0, 0.5, -1.0, 2.0)))
put("sound", "index", b"\x01" + read("assets/sounds_index.csv"))
put("sound", "index_odd_rows", b"\x01sound_name;id;path;type\nfire;1;assets/sounds/none.wav;wav\n"
    b"blast;2;assets/sounds/blast.wav;mp3\njump;3\nland;4;assets/sounds_index.csv;wav\n")

# ---- status queries ---------------------------------------------------------------------------

QUERY = b"\xff\xff\xff\xff"
put("status", "getinfo", QUERY + b"getinfo")
put("status", "getinfo_challenge", QUERY + b"getinfo xp42")
put("status", "getstatus", QUERY + b"getstatus\n")
put("status", "getstatus_challenge", QUERY + b"getstatus 1234567890\x00")
put("status", "other_command", QUERY + b"getchallenge")
put("status", "bad_challenge", QUERY + b"getinfo a\\b")
put("status", "game_bytes", words(START, 3, 10) + floats(1.0, 2.0, 3.0) + words(END))

# ---- the datagram channel -----------------------------------------------------------------------


def channel(token, states):
    out = words(0x31534B54, token, len(states))
    for seq, state in states:
        out += words(seq) + state
    return out


put("channel", "hello", channel(0x5EADBEEF, []))
put("channel", "one_state", channel(7, [(1, player(3))]))
put("channel", "a_poll", channel(7, [(9, player(1)), (4, player(2, (5.0, 0.0, 5.0)))]))
put("channel", "no_state", channel(7, [(1, rocket(3))]))

# ---- inputs that found the faults fixed with the fuzz targets ---------------------------------

# A level-0 size of 4 GiB - 1 and two levels: the reader allocated 8 GiB for a 32-byte file.
tiny = bytearray(32)
tiny[20:24] = b"\xff\xff\xff\xff"
tiny[28] = 2
put("dds", "regression-32-bytes-8-gib", bytes(tiny))
# The same claim with a known code, and sides whose level sizes wrap in 32 bits.
put("dds", "regression-dxt1-4-gib-claim", dds(b"DXT1", 4, 4, 0xFFFFFFFF, 2, b"abcd"))
put("dds", "regression-dxt5-side-near-2-32", dds(b"DXT5", 0xFFFFFFFF, 0xFFFFFFFD, 0xFFFFFFF0, 3, bytes(64)))
# A prop whose program is missing leaked its box and GPU buffers.
put("map", "regression-no-program", b"prop NO_PROGRAM;\nskybox NO_PROGRAM pos 1 2 3;\n")
put("console", "regression-no-program", b"map prop NO_PROGRAM\n")
# Props past the 1280 of the list were built and lost, each with its box and collision model.
put("map", "regression-full-list", b"prop crate;" * 1290)

print("seeds written to", CORPUS, file=sys.stderr)
