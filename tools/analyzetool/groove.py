#!/usr/bin/python3
"""Renders drum-led music a second way, for judging the analysis on music that realistic.py did not make.

    groove.py OUTDIR [--seed N] [--per-style N] [--seconds S] [--styles LIST] [--only NAME,...] [--jobs N]
              [--soundfonts PATH,...]

Each track is one General MIDI arrangement: the drums on the GM drum channel (one of the
soundfonts' drum kits: standard, room, power, electronic, TR-808, jazz, brush), a bass line and
held chords, rendered by fluidsynth through the TimGM6mb or the FluidR3 soundfont and peak
normalised by sox. No Hydrogen sample and none of realistic.py's patterns are used. Styles:
`dnb` (two-step kick at 160-180 with ghost snares), `dnbbreak` (a busier break at 160-180),
`halftime` (half-time dubstep at 135-150: kick on one, snare on three), `trap` (half time at
130-150 with sixteenth hats and rolls), `house` (four on the floor at 118-128), `sparsehouse`
(a kick at 118-128 that leaves out beats and whole bars, under claps and open hats) and
`swinghiphop` (hip-hop at 84-100 swung 55-62 % on the sixteenths, its bass and chord stabs as
much as its drums).
`--only` renders the named tracks (g23-halftime-06,...) as their seed's full set renders them.
`--soundfonts` renders through other General MIDI soundfonts (their own drum kits), one drawn a track.

OUTDIR/truth.json lists every file with its style (`genre`), tempo (`bpm`), beats and downbeats
(seconds; the drums may set in after a few bars of chords), key, soundfont and kit.
Needs Debian's fluidsynth, fluid-soundfont-gm, timgm6mb-soundfont and sox.
"""

import argparse
import json
import os
import random
import struct
import subprocess
import tempfile
from concurrent.futures import ThreadPoolExecutor

SOUNDFONTS = ["/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2"]
KITS = {"standard": 0, "room": 8, "power": 16, "electronic": 24, "tr808": 25, "jazz": 32, "brush": 40}
KICK, SNARE, RIM, CLAP, HAT, PEDAL, OPEN, RIDE = 36, 38, 37, 39, 42, 44, 46, 51
PPQ = 480
KEY_ROOTS = ["C", "Db", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"]
MINOR_ROOTS = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "Bb", "B"]


def step_hits(rnd, style):
    """One bar of sixteen steps: (step, note, velocity) for the style, varied bar by bar."""
    hits = []
    if style in ("dnb", "dnbbreak"):
        kicks = [0, 10] if style == "dnb" else rnd.choice([[0, 2, 10], [0, 10, 11], [0, 6, 10]])
        hits += [(s, KICK, 118) for s in kicks]
        hits += [(s, SNARE, 120) for s in (4, 12)]
        ghosts = [7, 15] if style == "dnb" else rnd.sample([3, 7, 9, 13, 15], 3)
        hits += [(s, SNARE, rnd.randint(35, 60)) for s in ghosts]
        cymbal = HAT if rnd.random() < 0.6 else RIDE
        hits += [(s, cymbal, rnd.randint(60, 90)) for s in range(0, 16, 2)]
    elif style == "halftime":
        hits += [(0, KICK, 122)] + ([(rnd.choice([3, 6, 14]), KICK, 100)] if rnd.random() < 0.6 else [])
        hits += [(8, SNARE, 124)]
        hits += [(s, HAT, rnd.randint(55, 85)) for s in range(0, 16, rnd.choice([2, 4]))]
    elif style == "trap":
        hits += [(s, KICK, 120) for s in rnd.choice([[0, 7, 10], [0, 3, 11], [0, 10]])]
        hits += [(8, CLAP if rnd.random() < 0.5 else SNARE, 122)]
        for s in range(16):
            hits.append((s, HAT, rnd.randint(50, 90)))
        if rnd.random() < 0.4:
            r = rnd.choice([6, 14])
            hits += [(r + 0.5, HAT, 60), (r + 0.25, HAT, 55), (r + 0.75, HAT, 55)]
    elif style == "house":
        hits += [(s, KICK, 120) for s in (0, 4, 8, 12)]
        hits += [(s, CLAP, 105) for s in (4, 12)]
        hits += [(s, OPEN, 80) for s in (2, 6, 10, 14)]
        hits += [(s, HAT, rnd.randint(40, 65)) for s in range(1, 16, 2) if rnd.random() < 0.5]
    elif style == "swinghiphop":
        hits += [(s, KICK, 118) for s in rnd.choice([[0, 7, 10], [0, 3, 10], [0, 10, 11], [0, 6, 9]])]
        hits += [(s, SNARE, 120) for s in (4, 12)]
        hits += [(s, SNARE, rnd.randint(30, 50)) for s in rnd.sample([3, 7, 9, 11, 15], 2)]
        hits += [(s, HAT, rnd.randint(45, 85) if s % 2 else rnd.randint(70, 95)) for s in range(16)
                 if s % 2 == 0 or rnd.random() < 0.7]
    elif style == "sparsehouse":
        if rnd.random() < 0.8:
            hits += [(s, KICK, 115) for s in (0, 4, 8, 12) if rnd.random() < 0.75 or s == 0]
        hits += [(s, CLAP, 90) for s in (4, 12) if rnd.random() < 0.8]
        hits += [(s, OPEN, 70) for s in (2, 6, 10, 14) if rnd.random() < 0.7]
    return hits


STYLES = {"dnb": (160, 180), "dnbbreak": (160, 180), "halftime": (135, 150), "trap": (130, 150),
          "house": (118, 128), "sparsehouse": (118, 128), "swinghiphop": (84, 100)}


def vlq(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, (value & 0x7F) | 0x80)
        value >>= 7
    return bytes(out)


def write_midi(path, bpm, events):
    """events: (tick, bytes); one track, with the tempo first."""
    track = b"\x00\xff\x51\x03" + struct.pack(">I", int(round(60000000 / bpm)))[1:]
    last = 0
    for tick, data in sorted(events, key=lambda e: (e[0], e[1][0] & 0xF0 != 0x80)):
        track += vlq(tick - last) + data
        last = tick
    track += b"\x00\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, PPQ) + b"MTrk" + struct.pack(">I", len(track)) + track)


def arrangement(rnd, style, bpm, bars):
    ev = []
    kit = rnd.choice(list(KITS))
    ev.append((0, bytes([0xC9, KITS[kit]])))
    ev.append((0, bytes([0xC0, rnd.choice([33, 34, 38, 39])])))  # bass
    ev.append((0, bytes([0xC1, rnd.choice([88, 89, 90, 94])])))  # pad
    ev.append((0, bytes([0xB1, 7, 70])))
    root = 36 + rnd.randrange(12)
    minor = rnd.random() < 0.6
    degrees = rnd.choice([[0, 5, 3, 4], [0, 3, 4, 4], [0, 6, 5, 4], [0, 0, 3, 4]])
    scale = [0, 2, 3, 5, 7, 8, 10] if minor else [0, 2, 4, 5, 7, 9, 11]
    step = PPQ // 4
    if style == "swinghiphop":
        # Every off sixteenth late, the music's as much as the drums': 55 to 62 % swing.
        swing = int(round(2 * step * (rnd.uniform(0.55, 0.62) - 0.5)))
    else:
        swing = rnd.choice([0, 0, 0, int(step * 0.12)])
    intro = rnd.choice([0, 0, 2, 4])  # bars of chords alone first
    for bar in range(bars):
        start = bar * 16 * step
        degree = degrees[bar % len(degrees)]
        chord_root = root + scale[degree]
        third = scale[(degree + 2) % 7] + (12 if (degree + 2) >= 7 else 0)
        fifth = scale[(degree + 4) % 7] + (12 if (degree + 4) >= 7 else 0)
        stabs = [(0, 16)] if style != "swinghiphop" else [(0, 3), (3, 4), (11, 5)]
        for s, length in stabs:
            on = start + s * step + (swing if s % 2 == 1 else 0)
            for note in (chord_root + 24, root + third + 24, root + fifth + 24):
                ev.append((on, bytes([0x91, note, 48])))
                ev.append((on + length * step - 10, bytes([0x81, note, 0])))
        if bar < intro:
            continue
        bass_steps = {"dnb": [0, 10], "dnbbreak": [0, 7, 10], "halftime": [0], "trap": [0, 10],
                      "house": [2, 6, 10, 14], "sparsehouse": [0, 6, 10], "swinghiphop": [0, 3, 7, 10]}[style]
        for s in bass_steps:
            length = (16 - s) * step if style in ("halftime", "trap") else 2 * step
            on = start + s * step + (swing if style == "swinghiphop" and s % 2 == 1 else 0)
            ev.append((on, bytes([0x90, chord_root, 100])))
            ev.append((on + length - 10, bytes([0x80, chord_root, 0])))
        for s, note, vel in step_hits(rnd, style):
            tick = start + int(round(s * step)) + (swing if int(s) % 2 == 1 else 0)
            tick = max(0, tick + rnd.randint(-6, 6))
            ev.append((tick, bytes([0x99, note, max(1, min(127, vel))])))
            ev.append((tick + step // 2, bytes([0x89, note, 0])))
    return ev, kit, (MINOR_ROOTS[root % 12] + "m") if minor else KEY_ROOTS[root % 12]


def render(job):
    name, style, seed, out, seconds, fonts = job
    rnd = random.Random(seed)
    lo, hi = STYLES[style]
    bpm = round(rnd.uniform(lo, hi), 1 if rnd.random() < 0.3 else 0)
    bars = int(seconds * bpm / 240) + 2
    events, kit, key = arrangement(rnd, style, bpm, bars)
    font = rnd.choice(fonts)
    with tempfile.TemporaryDirectory() as tmp:
        mid = os.path.join(tmp, "a.mid")
        raw = os.path.join(tmp, "a.wav")
        write_midi(mid, bpm, events)
        subprocess.run(["fluidsynth", "-ni", "-q", "-g", "0.5", "-r", "44100", "-F", raw, font, mid],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["sox", "-R", raw, "-b", "16", os.path.join(out, name + ".wav"), "remix", "-",
                        "trim", "0", str(seconds), "norm", "-1"], check=True)
    beat = 60.0 / bpm
    beats = [k * beat for k in range(int(seconds / beat) + 1) if k * beat < seconds]
    return {"file": name + ".wav", "name": name, "genre": style, "bpm": bpm, "beats": beats, "downbeats": beats[::4],
            "meter": 4, "key": key, "soundfont": os.path.basename(font), "kit": kit, "format": "wav"}


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("outdir")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--per-style", type=int, default=3)
    p.add_argument("--seconds", type=float, default=60.0)
    p.add_argument("--styles", default=",".join(STYLES))
    p.add_argument("--only", default="", help="only these tracks of their seeds (g23-halftime-06,...)")
    p.add_argument("--jobs", type=int, default=4)
    p.add_argument("--soundfonts", default=",".join(SOUNDFONTS))
    a = p.parse_args()
    fonts = [f for f in a.soundfonts.split(",") if f]
    os.makedirs(a.outdir, exist_ok=True)
    styles = [s for s in a.styles.split(",") if s]
    for s in styles:
        if s not in STYLES:
            raise SystemExit("groove.py: unknown style %s (known: %s)" % (s, ", ".join(STYLES)))
    jobs = [("g%d-%s-%02d" % (a.seed, s, i), s, a.seed * 100003 + k * 101 + i, a.outdir, a.seconds, fonts)
            for k, s in enumerate(styles) for i in range(a.per_style)]
    if a.only:
        # A named track is drawn from its own seed and its style's place among all styles.
        jobs = []
        for name in a.only.split(","):
            seed, style, index = name[1:].split("-")
            if style not in STYLES:
                raise SystemExit("groove.py: unknown style in %s" % name)
            k = list(STYLES).index(style)
            jobs.append((name, style, int(seed) * 100003 + k * 101 + int(index), a.outdir, a.seconds, fonts))
    with ThreadPoolExecutor(a.jobs) as ex:
        truth = list(ex.map(render, jobs))
    with open(os.path.join(a.outdir, "truth.json"), "w") as f:
        json.dump(truth, f, indent=1)


if __name__ == "__main__":
    main()
