#!/usr/bin/python3
"""The tempo a scoring set's MIDI and ProTracker sources are written at, and how far each reading lies from it.

    sourcetempo.py SETDIR --root DIR [--score FILE] [--seconds S]

SETDIR/truth.json names each file's `source` inside its package; DIR holds the packages unpacked
(`dpkg-deb -x NAME_*.deb DIR` for each). A MIDI file's tempo is the one its tempo events hold longest over
the first S seconds (120); a file whose main tempo holds under 95 % of them is left out. A MOD's rows a
second follow its speed and tempo commands through its order list and jumps; openmpt123 plays each tick in
whole samples (rounded down), so the rendered rate, a hair faster than written at tempi other than 125, is
the truth. The beat is the member of the source's family (MIDI: 1/4 to 4 quarter notes; modules: 1 to 16
rows) nearest the reading. Without --score it lists the sources; with a score output (`analyzetool score
--verbose`) it gives, per kind, the error in % of ours, each peer (SETDIR/peers.txt) and the consensus:
median, 90th percentile and the readings beyond 0.2 %, every copy, and lists ours beyond 0.2 %.
S3M, IT and XM files, and modules inside packs, are not read.
"""

import argparse
import json
import math
import os
import re
import statistics
import struct

RATE = 44100
# A source larger than this is not read (a MIDI tune or a module is a few hundred KiB).
MAX_SOURCE_BYTES = 16 << 20
MIDI_FAMILY = (1 / 4, 1 / 3, 1 / 2, 2 / 3, 3 / 4, 1, 4 / 3, 3 / 2, 2, 3, 4)
ROW_FAMILY = (1 / 16, 1 / 12, 1 / 8, 1 / 6, 1 / 4, 1 / 3, 1 / 2, 2 / 3, 1)
HELD = 0.95


def vlq(b, i):
    v = 0
    while True:
        c = b[i]
        i += 1
        v = (v << 7) | (c & 0x7F)
        if not c & 0x80:
            return v, i


def midi_beats_per_second(path, seconds):
    b = open(path, "rb").read()
    start = b.find(b"MThd")
    if start < 0:
        return None
    b = b[start:]
    length, _, tracks, division = struct.unpack(">IHHH", b[4:14])
    if division & 0x8000:
        return None
    pos = 8 + length
    tempi = []
    for _ in range(tracks):
        if b[pos:pos + 4] != b"MTrk":
            break
        end = pos + 8 + struct.unpack(">I", b[pos + 4:pos + 8])[0]
        i, tick, status = pos + 8, 0, 0
        while i < end:
            delta, i = vlq(b, i)
            tick += delta
            c = b[i]
            if c == 0xFF:
                kind = b[i + 1]
                n, j = vlq(b, i + 2)
                if kind == 0x51:
                    tempi.append((tick, (b[j] << 16) | (b[j + 1] << 8) | b[j + 2]))
                i = j + n
                if kind == 0x2F:
                    break
            elif c in (0xF0, 0xF7):
                n, j = vlq(b, i + 1)
                i = j + n
            else:
                if c & 0x80:
                    status = c
                    i += 1
                i += 1 if status & 0xF0 in (0xC0, 0xD0) else 2
        pos = end
    tempi.sort()
    if not tempi or tempi[0][0] > 0:
        tempi.insert(0, (0, 500000))
    held, t = {}, 0.0
    for k, (tick, us) in enumerate(tempi):
        last = k + 1 == len(tempi)
        span = math.inf if last else (tempi[k + 1][0] - tick) * us / 1e6 / division
        held[us] = held.get(us, 0.0) + max(0.0, min(t + span, seconds) - t)
        t += span
        if t >= seconds:
            break
    main = max(held, key=held.get)
    return 1e6 / main if held[main] >= HELD * sum(held.values()) else None


def mod_rows_per_second(path, seconds):
    b = open(path, "rb").read()
    sig = b[1080:1084].decode("latin1")
    channels = {"M.K.": 4, "M!K!": 4, "FLT4": 4, "4CHN": 4, "6CHN": 6, "8CHN": 8, "FLT8": 8}.get(sig)
    if channels is None and sig[2:] == "CH" and sig[:2].isdigit():
        channels = int(sig[:2])
    if channels is None:
        return None
    songlength, orders = b[950], list(b[952:952 + 128])
    speed, tempo, t, held = 6, 125, 0.0, {}
    order, row, steps = 0, 0, 0
    while t < seconds and steps < 100000:
        steps += 1
        order %= max(1, songlength)
        jump = brk = None
        for c in range(channels):
            o = 1084 + ((orders[order] * 64 + row) * channels + c) * 4
            if o + 4 > len(b):
                return None
            effect, value = b[o + 2] & 0x0F, b[o + 3]
            if effect == 0xF and value:
                speed, tempo = (value, tempo) if value < 32 else (speed, value)
            elif effect == 0xB:
                jump = value
            elif effect == 0xD:
                brk = (value >> 4) * 10 + (value & 15)
        row_seconds = speed * math.floor(RATE * 2.5 / tempo) / RATE
        held[(speed, tempo)] = held.get((speed, tempo), 0.0) + min(row_seconds, seconds - t)
        t += row_seconds
        if jump is not None or brk is not None:
            order = jump if jump is not None else order + 1
            row = brk if brk is not None and brk < 64 else 0
        else:
            row += 1
            if row == 64:
                row, order = 0, order + 1
    (speed, tempo) = max(held, key=held.get)
    if held[(speed, tempo)] < HELD * sum(held.values()):
        return None
    return RATE / (speed * math.floor(RATE * 2.5 / tempo))


def source_truth(root, source, seconds):
    path = os.path.join(root, source)
    if ":" in source or not os.path.exists(path):
        return None
    if os.path.getsize(path) > MAX_SOURCE_BYTES:
        return None
    low = source.lower()
    # A damaged or cut source reads past its end or holds a division of zero:
    # it has no written tempo.
    try:
        if low.endswith((".mid", ".midi")):
            rate = midi_beats_per_second(path, seconds)
            return rate and ("midi", rate, MIDI_FAMILY)
        if low.endswith(".mod"):
            rate = mod_rows_per_second(path, seconds)
            return rate and ("mod", rate, ROW_FAMILY)
    except (IndexError, struct.error, ZeroDivisionError, ValueError):
        return None
    return None


def error(bpm, truth):
    """% from the family's member nearest the reading; None when none lies within 4 %."""
    if not bpm or bpm <= 0:
        return None
    _, rate, family = truth
    off = min((bpm / (60.0 * rate * g) - 1.0 for g in family), key=abs)
    return 100.0 * off if abs(off) < 0.04 else None


def number(text):
    try:
        return float(text)
    except ValueError:
        return None


def readings(path):
    out = {}
    for line in open(path, errors="replace"):
        m = re.match(r"(\S+)\s+ours\s+(\S+)", line)
        if m:
            out[m.group(1)] = number(m.group(2)) or 0.0
    return out


def peers(path):
    out = {}
    if not os.path.exists(path):
        return out
    for line in open(path, errors="replace"):
        fields = line.split()
        if fields:
            out[fields[0]] = {name: number(m.group(1)) for name in ("qm", "aubio", "bpm")
                              for m in [re.search(r"\| ?%s (\S+)" % name, line)] if m}
    return out


def summary(errors):
    e = sorted(abs(x) for x in errors if x is not None)
    if not e:
        return "n   0"
    p90 = e[min(len(e) - 1, int(round(0.9 * (len(e) - 1))))]
    beyond = sum(x > 0.2 for x in e)
    return "n %3d  median %.3f  p90 %.3f  beyond 0.2 %% %3d (%.0f %%)" % (
        len(e), statistics.median(e), p90, beyond, 100.0 * beyond / len(e))


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("setdir")
    p.add_argument("--root", required=True)
    p.add_argument("--score")
    p.add_argument("--seconds", type=float, default=120.0)
    a = p.parse_args()
    entries = json.load(open(os.path.join(a.setdir, "truth.json")))
    truths = {e["file"]: t for e in entries for t in [source_truth(a.root, e.get("source", ""), a.seconds)] if t}
    if not a.score:
        for e in entries:
            if e["file"] in truths:
                kind, rate, _ = truths[e["file"]]
                print("%-50s %-4s %s %.4f a second" % (e["file"], kind, "beats" if kind == "midi" else "rows", rate))
        return
    ours = readings(a.score)
    theirs = peers(os.path.join(a.setdir, "peers.txt"))
    consensus = {e["file"]: e.get("bpm") for e in entries}
    for kind in ("midi", "mod"):
        files = [f for f, t in truths.items() if t[0] == kind and f in ours]
        if not files:
            continue
        print("%s (%d files)" % (kind, len(files)))
        print("  %-9s %s" % ("ours", summary(error(ours[f], truths[f]) for f in files)))
        for name in ("qm", "aubio", "bpm"):
            print("  %-9s %s" % (name, summary(error(theirs.get(f, {}).get(name), truths[f]) for f in files)))
        print("  %-9s %s" % ("consensus", summary(error(consensus.get(f), truths[f]) for f in files)))
        for f in sorted(files):
            x = error(ours[f], truths[f])
            if x is not None and abs(x) > 0.2:
                print("    %-48s read %8.3f  %+.3f %%" % (f, ours[f], x))


if __name__ == "__main__":
    main()
