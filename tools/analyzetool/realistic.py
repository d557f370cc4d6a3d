#!/usr/bin/python3
"""Renders realistic music with known tempo, beats, downbeats and key for scoring the analysis.

    realistic.py OUTDIR [--seed N] [--tracks-per-genre N] [--formats LIST] [--genres LIST] [--jobs N]
                 [--only NAME,...] [--seconds S]

Each track is an arrangement written as MIDI by this script and rendered with fluidsynth
and the General MIDI soundfont (pads, chords, bass, lead), plus real one-shot drum samples
from the Hydrogen drum kits placed at exact sample positions, then mixed, loudness
normalised and limited like a master. Genres: drum & bass, dubstep (half time), house,
techno, trance, hip-hop (swung), reggae one-drop, electro, downtempo (swung), waltz (3/4),
tempo ramps, beatless intros, breakdowns and polyrhythm, and the harder cases: a sparse
four-to-the-floor kick at 118-122 with little else (`sparsekick`), straight downtempo at
90-105 with busy hats (`chill`), 3/4 at 140-160 (`triple`), electro whose broken kick lands off
the beat more than on it (`brokenelectro`), hip-hop swung on the eighths at about 60 %
(`swunghiphop`), half-time dubstep under pink noise (`noisydubstep`) and drum-heavy full
productions whose chords lie under loud drums (`fullprod`), and after them drum & bass on
recorded breaks at 160-180 with a syncopated two-step kick and busy ghost snares (`breakbeat`),
3/4 at 120-180 with its backbeat on two and three, on three or against a kick on the "and" of two
(`threefour`), one drops at 70-90 (`onedrop`), loud swung hip-hop mastered at -6 to -4 LUFS
(`loudhiphop`), a sparse four on the floor at 118-124 whose kick now and then leaves a beat out
under a bass on one and three (`sparsefloor`) and progressions in the harmonic minor
(`harmonicminor`); beside them files with no beat
(white and pink noise, silence with dither, a pad alone). A piece ends on its tonic, on the
chord its progression reaches, on the dominant or on the subdominant (truth's `ending`).
Copies of every recording: wav (44.1 kHz 16-bit), flac, 48 kHz flac, mp3 at 320 and 128 kbit/s and VBR V2, Ogg Vorbis,
and degraded copies: `vinyl` (hiss and crackle at 12 dB SNR, 0.2 % wow at 0.55 Hz, a rumble),
`lofi` (band-limited to 4 kHz, 8-bit, hiss at 15 dB SNR, 0.3 % flutter at 6 Hz), and a record's
faults one at a time: `crackle` (8 to 30 clicks a second, the loudest as loud as the music's
peaks), `hiss` (12 dB SNR) and `wow` (0.2 % at 0.55 Hz), and copies under pink noise louder than the
whole recording by RMS, as a set taped from the back of a noisy room: `pink00`, `pink06`, `pink08`,
`pink10` and `pink12` (the noise 0 to 12 dB above it).

OUTDIR/truth.json lists every file with its recording (`name`), genre, format, tempo,
beats and downbeats (seconds), meter, key (the system's spelling), and the progression of
its chords (scale degrees, one a bar) and its ending; files with no beat
carry "noTempo": true, files with no tonal content "noKey": true.

Needs Debian's python3-numpy, fluidsynth, fluid-soundfont-gm, hydrogen-drumkits and ffmpeg.
"""

import argparse
import json
import math
import os
import random
import struct
import subprocess
import sys
import tempfile
import wave
import xml.etree.ElementTree as ET
from concurrent.futures import ThreadPoolExecutor

import numpy as np

RATE = 44100
SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
KITS = "/usr/share/hydrogen/data/drumkits"
KEY_ROOTS = ["C", "Db", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"]
MINOR_ROOTS = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "Bb", "B"]

FORMATS = {
    "wav": (".wav", None),
    "flac": (".flac", ["-c:a", "flac"]),
    "flac48": ("-48k.flac", ["-ar", "48000", "-c:a", "flac"]),
    "mp3-320": ("-320.mp3", ["-c:a", "libmp3lame", "-b:a", "320k"]),
    "mp3-128": ("-128.mp3", ["-c:a", "libmp3lame", "-b:a", "128k"]),
    "mp3-v2": ("-v2.mp3", ["-c:a", "libmp3lame", "-q:a", "2"]),
    "ogg": (".ogg", ["-c:a", "libvorbis", "-q:a", "5"]),
    "vinyl": ("-vinyl.wav", "degrade"),
    "lofi": ("-lofi.wav", "degrade"),
    "crackle": ("-crackle.wav", "degrade"),
    "hiss": ("-hiss.wav", "degrade"),
    "wow": ("-wow.wav", "degrade"),
    "pink00": ("-pink00.wav", "degrade"),
    "pink06": ("-pink06.wav", "degrade"),
    "pink08": ("-pink08.wav", "degrade"),
    "pink10": ("-pink10.wav", "degrade"),
    "pink12": ("-pink12.wav", "degrade"),
}


def key_name(root, minor):
    return MINOR_ROOTS[root] + "m" if minor else KEY_ROOTS[root]


def run(args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# ---------------------------------------------------------------- drum kits

ELECTRONIC_KITS = ["ElectricEmpireKit", "HardElectro1", "VariBreaks", "rumpf_kit_z01_h2", "Millo-Drums_v.1"]
ACOUSTIC_KITS = ["BJA_Pacific", "ColomboAcousticDrumkit", "ForzeeStereo", "The Black Pearl 1.0",
                 "Millo_MultiLayered2", "Millo_MultiLayered3"]

# Instrument roles and the words that name them in a kit's drumkit.xml, best first.
ROLES = {
    "kick": [["kick"], ["bass drum"], ["bassdrum"]],
    "snare": [["snare"]],
    "clap": [["clap"], ["snare"]],
    "rim": [["stick"], ["rim"], ["snare"]],
    "hat": [["closed"], ["hat", "cl"], ["hh"], ["hat"]],
    "open": [["open"], ["op"], ["hat"]],
    "tom": [["tom"], ["conga"], ["drum"]],
    "perc": [["cowbell"], ["conga"], ["click"], ["tom"], ["stick"], ["rim"]],
}


class Kit:
    cache = {}

    def __init__(self, folder):
        root = ET.parse(os.path.join(KITS, folder, "drumkit.xml")).getroot()
        ns = root.tag[: root.tag.index("}") + 1] if root.tag.startswith("{") else ""
        instruments = []
        for ins in root.iter(ns + "instrument"):
            name = (ins.findtext(ns + "name") or "").lower()
            files = [f.text for f in ins.iter(ns + "filename") if f.text and "empty" not in f.text.lower()
                     and os.path.isfile(os.path.join(KITS, folder, f.text))]
            if name and files:
                instruments.append((name, files[-1]))  # the last layer is the loudest
        chosen = {}
        for role, choices in ROLES.items():
            for words in choices:
                match = next((f for n, f in instruments if all(w in n for w in words)
                              and not (role == "hat" and "open" in n)
                              and not (role == "kick" and "tom" in n)), None)
                if match:
                    chosen[role] = os.path.join(KITS, folder, match)
                    break
        decoded = self.load(sorted(set(chosen.values())))
        self.samples = {role: decoded[path] for role, path in chosen.items()}
        self.name = folder

    @classmethod
    def load(cls, paths):
        """Decodes the samples not yet cached, all in one ffmpeg run."""
        missing = [p for p in paths if p not in cls.cache]
        if missing:
            with tempfile.TemporaryDirectory() as tmp:
                args = ["ffmpeg", "-hide_banner", "-loglevel", "error"]
                for p in missing:
                    args += ["-i", p]
                outs = []
                for i in range(len(missing)):
                    outs.append(os.path.join(tmp, "%d.f32" % i))
                    args += ["-map", "%d:a" % i, "-ac", "1", "-ar", str(RATE), "-f", "f32le", outs[-1]]
                run(args)
                for p, out in zip(missing, outs):
                    x = np.fromfile(out, dtype=np.float32).astype(np.float64)
                    top = np.max(np.abs(x)) if len(x) else 0.0
                    x = x / top if top > 0 else x
                    # Leading silence trimmed, so that a hit starts where it is placed.
                    onset = np.argmax(np.abs(x) > 0.05) if len(x) else 0
                    cls.cache[p] = x[onset:][: int(1.5 * RATE)]
        return {p: cls.cache[p] for p in paths}

    def get(self, role):
        return self.samples.get(role) if role in self.samples else self.samples.get("snare")


# ---------------------------------------------------------------- MIDI

class Midi:
    """A type 0 standard MIDI file: notes on channels 0-8, a tempo map per beat."""

    PPQ = 960

    def __init__(self):
        self.events = []  # (tick, order, bytes)

    def program(self, channel, program):
        self.events.append((0, 0, bytes([0xC0 | channel, program])))

    def control(self, channel, number, value):
        self.events.append((0, 0, bytes([0xB0 | channel, number, value])))

    def tempo(self, tick, microseconds):
        self.events.append((tick, 0, b"\xff\x51\x03" + int(microseconds).to_bytes(3, "big")))

    def note(self, channel, pitch, start_beats, length_beats, velocity):
        on = int(round(start_beats * self.PPQ))
        off = max(on + 1, int(round((start_beats + length_beats) * self.PPQ)))
        pitch = max(0, min(127, pitch))
        self.events.append((on, 2, bytes([0x90 | channel, pitch, max(1, min(127, velocity))])))
        self.events.append((off, 1, bytes([0x80 | channel, pitch, 0])))

    @staticmethod
    def vlq(value):
        out = [value & 0x7F]
        value >>= 7
        while value:
            out.append(0x80 | (value & 0x7F))
            value >>= 7
        return bytes(reversed(out))

    def write(self, path):
        track = b""
        last = 0
        for tick, _, data in sorted(self.events, key=lambda e: (e[0], e[1])):
            track += self.vlq(tick - last) + data
            last = tick
        track += b"\x00\xff\x2f\x00"
        with open(path, "wb") as f:
            f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, self.PPQ))
            f.write(b"MTrk" + struct.pack(">I", len(track)) + track)


# ---------------------------------------------------------------- harmony

MAJOR = [0, 2, 4, 5, 7, 9, 11]
MINOR = [0, 2, 3, 5, 7, 8, 10]
# Progressions as scale degrees (0 = tonic), one chord a bar; each starts on the tonic and
# closes with a cadence to it, so that the tonal centre is clear to a listener.
# Some of them dwell on the subdominant or open on another degree, as pop and dance music do.
MAJOR_PROGRESSIONS = [[0, 4, 5, 3], [0, 3, 4, 0], [0, 5, 3, 4], [0, 0, 3, 4], [0, 3, 0, 4], [0, 3, 0, 3],
                      [5, 3, 0, 4], [3, 0, 4, 5], [0, 3, 5, 4], [0, 1, 3, 4]]
MINOR_PROGRESSIONS = [[0, 5, 2, 6], [0, 3, 4, 0], [0, 6, 5, 4], [0, 0, 5, 6], [0, 3, 6, 4], [0, 3, 0, 3],
                      [0, 6, 5, 6], [5, 6, 0, 0], [0, 3, 5, 4], [0, 2, 3, 6]]
# The harmonic minor scale (the raised seventh) and its progressions: the major dominant, the
# diminished leading-tone chord, the augmented mediant; some dwell on the subdominant.
HARMONIC_MINOR = [0, 2, 3, 5, 7, 8, 11]
HARMONIC_PROGRESSIONS = [[0, 3, 4, 0], [0, 5, 3, 4], [0, 3, 6, 0], [0, 1, 4, 0], [0, 4, 5, 4], [0, 3, 0, 4],
                         [0, 5, 2, 4], [3, 0, 4, 0], [0, 3, 3, 4], [5, 3, 4, 4]]

# How a piece ends: on the tonic, on whatever chord its progression reaches
# (a loop cut off, a fade), on the dominant (a half cadence) or on the
# subdominant. Music does not always come home, and a key detector must not
# count on the last chord.
ENDINGS = ["tonic", "progression", "dominant", "subdominant"]
ENDING_DEGREES = {"tonic": 0, "dominant": 4, "subdominant": 3}


def ending_of(seed):
    """The ending of the track made from `seed`, drawn apart from the rest of its music, so
    that a seed renders the same arrangement whatever the ending."""
    return random.Random(seed * 104729 + 17).choice(ENDINGS)


def last_degree(progression, bars, ending):
    """The degree of the last bar's chord."""
    if ending == "progression":
        return progression[(bars - 1) % len(progression)]
    return ENDING_DEGREES[ending]


def chord(root_midi, minor, degree, size=3, scale=None):
    harmonic = scale is not None
    scale = scale or (MINOR if minor else MAJOR)
    notes = []
    for k in range(size):
        i = degree + 2 * k
        step = scale[i % 7] + 12 * (i // 7)
        # The dominant of a minor key takes the raised leading tone.
        if minor and degree == 4 and k == 1 and not harmonic:
            step += 1
        notes.append(root_midi + step)
    return notes


# ---------------------------------------------------------------- genres

# Sixteen steps a bar unless said otherwise: (role, steps, gain). A step may be fractional.
def patterns(genre, rnd):
    if genre == "dnb":
        return [("kick", [0, 10], 1.0), ("snare", [4, 12], 0.9), ("hat", [0, 2, 4, 6, 8, 10, 12, 14], 0.3),
                ("snare", [7, 15], 0.12)]
    if genre == "dubstep":
        return [("kick", [0], 1.0), ("snare", [8], 1.0), ("hat", [0, 2, 4, 6, 8, 10, 12, 14], 0.25),
                ("kick", [rnd.choice([3, 6, 11])], 0.6)]
    if genre in ("house", "intro", "breakdown"):
        return [("kick", [0, 4, 8, 12], 1.0), ("clap", [4, 12], 0.6), ("open", [2, 6, 10, 14], 0.35),
                ("hat", [1, 3, 5, 7, 9, 11, 13, 15], 0.12)]
    if genre == "techno":
        return [("kick", [0, 4, 8, 12], 1.0), ("hat", list(range(16)), 0.18), ("open", [2, 6, 10, 14], 0.3),
                ("clap", [4, 12], 0.35)]
    if genre == "trance":
        return [("kick", [0, 4, 8, 12], 1.0), ("open", [2, 6, 10, 14], 0.4), ("clap", [4, 12], 0.5),
                ("hat", list(range(16)), 0.1)]
    if genre == "hiphop":
        kick = rnd.choice([[0, 7, 10], [0, 3, 10], [0, 6, 8, 11]])
        return [("kick", kick, 1.0), ("snare", [4, 12], 0.9), ("hat", list(range(16)), 0.22)]
    if genre == "downtempo":
        return [("kick", [0, 9], 1.0), ("snare", [4, 12], 0.7), ("hat", list(range(16)), 0.15),
                ("rim", [7, 14], 0.2)]
    if genre == "reggae":
        # One drop: kick and rim together on the third beat only, hats on the eighths.
        return [("kick", [8], 1.0), ("rim", [8], 0.8), ("hat", [0, 2, 4, 6, 8, 10, 12, 14], 0.3)]
    if genre == "electro":
        kick = rnd.choice([[0, 3, 6, 10], [0, 6, 10, 11], [0, 3, 10, 13]])
        return [("kick", kick, 1.0), ("clap", [4, 12], 0.8), ("hat", list(range(16)), 0.2),
                ("perc", [2, 11], 0.15)]
    if genre == "waltz":
        # Twelve steps a bar of three beats.
        return [("kick", [0], 1.0), ("snare", [4, 8], 0.5), ("hat", [0, 2, 4, 6, 8, 10], 0.25)]
    if genre == "triple":
        # A fast 3/4: the kick on one, claps on two and three, hats on the eighths or on the beats.
        hats = rnd.choice([[0, 2, 4, 6, 8, 10], [0, 4, 8]])
        return [("kick", [0], 1.0), ("clap", [4, 8], rnd.uniform(0.4, 0.7)), ("hat", hats, 0.22)]
    if genre == "sparsekick":
        # Four on the floor and little else: a soft clap on the fourth beat, a shaker at most.
        parts = [("kick", [0, 4, 8, 12], 1.0), ("clap", [12], 0.25)]
        if rnd.random() < 0.5:
            parts.append(("hat", [2, 6, 10, 14], 0.08))
        return parts
    if genre == "chill":
        # Straight downtempo: a slow kick and snare under busy sixteenth hats.
        return [("kick", [0, 10], 1.0), ("snare", [4, 12], 0.75), ("hat", list(range(16)), 0.2),
                ("open", [6, 14], 0.15)]
    if genre == "brokenelectro":
        # A broken 808 kick, most of its hits off the beat.
        kick = rnd.choice([[0, 3, 6, 11, 14], [0, 3, 7, 10, 13], [0, 6, 9, 11, 14]])
        return [("kick", kick, 1.0), ("clap", [4, 12], 0.7), ("hat", [0, 2, 4, 6, 8, 10, 12, 14], 0.2)]
    if genre == "swunghiphop":
        # Swung on the eighths: kick on one and the and of two, snare on two and four.
        return [("kick", [0, 6, 10], 1.0), ("snare", [4, 12], 0.9), ("hat", [0, 2, 4, 6, 8, 10, 12, 14], 0.3)]
    if genre == "noisydubstep":
        return [("kick", [0], 1.0), ("snare", [8], 1.0), ("hat", [0, 2, 4, 6, 8, 10, 12, 14], 0.25)]
    if genre == "fullprod":
        return [("kick", [0, 4, 8, 12], 1.0), ("clap", [4, 12], 0.8), ("open", [2, 6, 10, 14], 0.45),
                ("hat", list(range(16)), 0.25), ("perc", [3, 7, 11, 15], 0.3)]
    if genre == "breakbeat":
        # Drum & bass on a break: a syncopated two-step kick, a loud backbeat snare and busy ghost
        # snares, each ghost played in some bars only (the fourth field: the chance a bar plays it).
        kick = rnd.choice([[0, 10], [0, 10, 11], [0, 6, 10], [0, 2, 10], [0, 7, 10]])
        ghosts = rnd.sample([1, 3, 6, 7, 9, 11, 13, 14, 15], rnd.randint(4, 7))
        hats = rnd.choice([[0, 2, 4, 6, 8, 10, 12, 14], list(range(16)), [2, 6, 10, 14]])
        return [("kick", kick, 1.0), ("snare", [4, 12], 0.95), ("snare", ghosts, rnd.uniform(0.15, 0.5), 0.7),
                ("hat", hats, rnd.uniform(0.15, 0.3)), ("kick", [rnd.choice([3, 8, 14])], 0.7, 0.3)]
    if genre == "threefour":
        # 3/4 (twelve steps a bar): the kick on one, the backbeat on two and three, on three alone,
        # or a kick on the "and" of two against a snare on three.
        variant = rnd.randrange(3)
        hats = rnd.choice([[0, 2, 4, 6, 8, 10], [0, 4, 8], list(range(12))])
        if variant == 0:
            return [("kick", [0], 1.0), ("snare", [4, 8], rnd.uniform(0.4, 0.8)), ("hat", hats, 0.22)]
        if variant == 1:
            return [("kick", [0], 1.0), ("snare", [8], 0.8), ("hat", hats, 0.22), ("rim", [4], 0.3, 0.5)]
        return [("kick", [0, 6], 1.0), ("snare", [8], 0.8), ("hat", hats, 0.22)]
    if genre == "onedrop":
        # A one drop: nothing on one, kick and rim on three, hats on the (swung) eighths or
        # sixteenths, a cross-stick now and then.
        hats = rnd.choice([[0, 2, 4, 6, 8, 10, 12, 14], list(range(16)), [2, 6, 10, 14]])
        return [("kick", [8], 1.0), ("rim", [8], rnd.uniform(0.5, 0.9)), ("hat", hats, rnd.uniform(0.2, 0.35)),
                ("rim", [14, 15], 0.2, 0.3), ("open", [rnd.choice([6, 14])], 0.2, 0.4)]
    if genre == "loudhiphop":
        # Loud swung hip-hop: a boom-bap kick and snare crushed by the master, swung sixteenths.
        kick = rnd.choice([[0, 7, 10], [0, 3, 10], [0, 6, 8, 11], [0, 10, 11]])
        return [("kick", kick, 1.0), ("snare", [4, 12], 1.0), ("hat", list(range(16)), rnd.uniform(0.2, 0.4)),
                ("snare", [7, 15], 0.2, 0.4), ("open", [14], 0.3, 0.3)]
    if genre == "sparsefloor":
        # A sparse four on the floor: the kick alone on every beat, now and then one left out,
        # under chords and a bass on one and three; a shaker on one beat at most.
        parts = [("kick", [0, 4, 8], rnd.uniform(0.6, 1.0)), ("kick", [12], 1.0, 0.85)]
        if rnd.random() < 0.4:
            parts.append(("perc", [rnd.choice([2, 10])], 0.1))
        return parts
    if genre == "harmonicminor":
        return [("kick", [0, 4, 8, 12], 1.0), ("clap", [4, 12], 0.6), ("hat", [2, 6, 10, 14], 0.3)]
    if genre == "ramp":
        return [("kick", [0, 4, 8, 12], 1.0), ("clap", [4, 12], 0.5), ("open", [2, 6, 10, 14], 0.3)]
    if genre == "polyrhythm":
        # Four on the floor against a line of dotted eighths (3 against 4) and triplet toms.
        return [("kick", [0, 4, 8, 12], 1.0), ("perc", [0, 3, 6, 9, 12], 0.45), ("hat", [2, 6, 10, 14], 0.3),
                ("tom", [0, 16 / 3.0, 32 / 3.0], 0.35), ("clap", [4, 12], 0.4)]
    raise ValueError(genre)


GENRES = {
    # name: (tempo range, beats a bar, electronic, swing range, humanise ms)
    "dnb": ((164, 178), 4, True, None, 0.0),
    "dubstep": ((138, 150), 4, True, None, 0.0),
    "house": ((118, 128), 4, True, None, 0.0),
    "techno": ((124, 138), 4, True, None, 0.0),
    "trance": ((132, 142), 4, True, None, 0.0),
    "hiphop": ((84, 102), 4, False, (0.56, 0.66), 4.0),
    "reggae": ((66, 84), 4, False, (0.55, 0.64), 5.0),
    "electro": ((118, 134), 4, True, None, 0.0),
    "downtempo": ((86, 106), 4, False, (0.55, 0.64), 3.0),
    "waltz": ((96, 168), 3, False, None, 4.0),
    "ramp": ((118, 132), 4, True, None, 0.0),
    "intro": ((118, 132), 4, True, None, 0.0),
    "breakdown": ((120, 132), 4, True, None, 0.0),
    "polyrhythm": ((108, 128), 4, True, None, 0.0),
    "sparsekick": ((118, 122), 4, True, None, 0.0),
    "chill": ((90, 105), 4, False, None, 3.0),
    "triple": ((140, 160), 3, False, None, 3.0),
    "brokenelectro": ((118, 132), 4, True, None, 0.0),
    "swunghiphop": ((90, 100), 4, False, (0.58, 0.62), 4.0),
    "noisydubstep": ((138, 142), 4, True, None, 0.0),
    "fullprod": ((120, 128), 4, True, None, 0.0),
    "breakbeat": ((160, 180), 4, True, None, 3.0),
    "threefour": ((120, 180), 3, False, None, 3.0),
    "onedrop": ((70, 90), 4, False, (0.54, 0.62), 5.0),
    "loudhiphop": ((84, 100), 4, False, (0.58, 0.66), 4.0),
    "sparsefloor": ((118, 124), 4, True, None, 0.0),
    "harmonicminor": ((118, 128), 4, True, None, 0.0),
}
# The genres added for the harder cases: planned after the others, so that a seed still
# renders the same tracks of the others.
HARDER = ("sparsekick", "chill", "triple", "brokenelectro", "swunghiphop", "noisydubstep", "fullprod",
          "breakbeat", "threefour", "onedrop", "loudhiphop", "sparsefloor", "harmonicminor")
# Swung on the eighths (the swing moves the and of every beat), not on the sixteenths.
SWUNG_EIGHTHS = ("swunghiphop",)
# Drum & bass on a break plays the kits of recorded drums.
BREAK_KITS = ["VariBreaks", "BJA_Pacific", "ColomboAcousticDrumkit", "The Black Pearl 1.0", "Millo_MultiLayered2"]
# How loud the drums lie against the chords (a factor of the mix's drum bus).
DRUM_LEVELS = {"fullprod": (2.5, 3.5), "loudhiphop": (2.0, 3.5)}
# Mastered louder than the others (integrated loudness range, LUFS).
LOUD_MASTERS = {"loudhiphop": (-6.0, -4.0)}
# Reggae's offbeat skank and one-drop bass.
REGGAE = ("reggae", "onedrop")
# Pink noise under the mix (signal-to-noise ratio in dB).
NOISE_UNDER = {"noisydubstep": (4.0, 8.0)}


class Arrangement:
    """The bars of a track: which parts play in each, and the tempo of every beat."""

    def __init__(self, genre, rnd):
        self.genre = genre
        (lo, hi), self.meter, self.electronic, swing, self.humanise = GENRES[genre]
        digits = rnd.choice([0, 0, 0, 1, 2])
        self.tempo = round(rnd.uniform(lo, hi), digits)
        if digits == 0 and rnd.random() < 0.5:
            self.tempo = float(int(self.tempo))
        self.swing = rnd.uniform(*swing) if swing else 0.5
        # Target about 50 s of music.
        bars = int(round(50.0 * self.tempo / 60.0 / self.meter / 4.0)) * 4
        bars = max(16, bars)
        self.drums = []  # per bar: True when the drums play
        if genre == "intro":
            # A DJ intro: 16 bars of pads and chords, the beat after it, sometimes an outro without it.
            self.drums = [False] * 16 + [True] * rnd.choice([16, 16, 24]) + [False] * rnd.choice([0, 0, 8])
        elif genre == "breakdown":
            half = max(8, bars // 2 - 4)
            self.drums = [True] * half + [False] * rnd.choice([8, 16]) + [True] * half
        else:
            self.drums = [True] * bars
        self.bars = len(self.drums)
        beats = self.bars * self.meter
        if genre == "ramp":
            end = self.tempo + rnd.choice([-1, 1]) * rnd.uniform(4.0, 8.0)
            self.tempi = [self.tempo + (end - self.tempo) * k / (beats - 1) for k in range(beats)]
        else:
            self.tempi = [self.tempo] * beats
        start = round(rnd.uniform(0.0, 1.2), 3)
        self.beat_times = [start]
        for t in self.tempi:
            self.beat_times.append(self.beat_times[-1] + 60.0 / t)
        self.length = self.beat_times[-1] + 2.5
        self.lead_in = start

    def time(self, beat):
        """Seconds of a (fractional) beat position."""
        k = int(math.floor(beat))
        k = max(0, min(k, len(self.tempi) - 1))
        return self.beat_times[k] + (beat - k) * 60.0 / self.tempi[k]

    def truth_tempo(self):
        if self.genre == "ramp":
            return sum(self.tempi) / len(self.tempi)
        return self.tempo


def write_tonal(midi, arr, root, minor, rnd, ending):
    """Pads, chords, bass and a lead over the progression; one chord a bar; the last bar's
    chord follows `ending` (ENDINGS). Returns the progression (scale degrees)."""
    harmonic = HARMONIC_MINOR if arr.genre == "harmonicminor" else None
    progression = rnd.choice(HARMONIC_PROGRESSIONS if harmonic else MINOR_PROGRESSIONS if minor
                             else MAJOR_PROGRESSIONS)
    base = 48 + root if root < 7 else 36 + root  # the chords around C3-B3
    pad, keys, bass, lead = 0, 1, 2, 3
    genre = arr.genre
    midi.program(pad, rnd.choice([88, 89, 90, 91, 94, 48, 49]))
    midi.program(keys, rnd.choice({"reggae": [16, 17, 4], "onedrop": [16, 17, 4, 27], "waltz": [0, 4, 24],
                                   "hiphop": [4, 5, 0], "downtempo": [4, 11, 0]}.get(genre, [0, 4, 5, 80, 81])))
    midi.program(bass, rnd.choice([38, 39, 33, 34, 87] if arr.electronic else [32, 33, 34, 35]))
    midi.program(lead, rnd.choice([80, 81, 82, 84, 73, 11, 13]))
    for ch in range(4):
        midi.control(ch, 7, 100)
    meter = arr.meter
    # Chords in a rhythm of their own; without the drums they may play on alone (half notes, stabs).
    chord_rhythm = rnd.choice([[0, 1.5, 2.5], [0, 2], [0.5, 1.5, 2.5, 3.5], [0, 0.75, 2, 2.75], [0, 1, 2, 3]])
    chords_alone = rnd.random() < 0.6
    skank_on_backbeat = False
    one_drop_bass = []
    if genre == "onedrop":
        skank_on_backbeat = rnd.random() < 0.5
        one_drop_bass = rnd.choice([[0.5, 1, 1.75, 2.5], [1, 1.5, 2, 3.5], [0.75, 1.5, 2.5, 3], [1.5, 2, 2.75]])
    elif genre == "sparsefloor":
        chord_rhythm = [0, 2]
    for bar in range(arr.bars):
        degree = progression[bar % len(progression)]
        if bar == arr.bars - 1:
            degree = last_degree(progression, arr.bars, ending)
        at = bar * meter
        notes = chord(base, minor, degree, 3, harmonic)
        for n in notes:
            midi.note(pad, n + 12, at, meter - 0.05, 58)
        if genre in REGGAE:
            # The skank on the offbeats (a one drop's on the second and fourth beats in half of them).
            offbeats = [1, 3] if genre == "onedrop" and skank_on_backbeat else [b + 0.5 for b in range(meter)]
            for b in offbeats:
                for n in notes:
                    midi.note(keys, n + 12, at + b, 0.2, 80)
        elif genre == "waltz":
            midi.note(keys, notes[0] - 12, at, 0.9, 84)
            for b in (1, 2):
                for n in notes:
                    midi.note(keys, n, at + b, 0.7, 64)
        elif arr.drums[bar] or chords_alone:
            rhythm = chord_rhythm
            for r in rhythm:
                if r < meter:
                    for n in notes:
                        midi.note(keys, n + 12, at + r, 0.4, 70)
        # Bass: the chord's root, in the style's rhythm.
        root_note = notes[0] - 12 if notes[0] - 12 >= 28 else notes[0]
        if arr.drums[bar]:
            if genre in ("trance", "house", "techno", "intro", "breakdown", "ramp", "polyrhythm", "sparsekick",
                         "fullprod"):
                steps = [b + 0.5 for b in range(meter)]
                length = 0.4
            elif genre in ("dubstep", "noisydubstep"):
                steps = [0, 0.75, 1.5, 2.0, 3.0]
                length = 0.5
            elif genre == "reggae":
                steps = [0, 1, 1.75, 2.5]
                length = 0.5
            elif genre == "onedrop":
                # The bass rests on one and answers the drop.
                steps = one_drop_bass
                length = 0.45
            elif genre == "sparsefloor":
                steps = [0, 2]
                length = 1.6
            else:
                steps = [0, 1.5, 2.5] if meter == 4 else [0, 1]
                length = 0.6
            for s in steps:
                midi.note(bass, root_note, at + s, length, 96)
        # A lead melody on the chord tones and the tonic, every other bar pair.
        if arr.drums[bar] and (bar // 2) % 2 == 1:
            scale = harmonic or (MINOR if minor else MAJOR)
            pitches = notes + [base + 12]
            for b in range(meter * 2):
                if rnd.random() < 0.6:
                    p = rnd.choice(pitches) + 12
                    if rnd.random() < 0.2:
                        p = base + 24 + scale[rnd.randrange(7)]
                    midi.note(lead, p, at + b * 0.5, 0.45, 76)
    # The tempo map: one event a beat.
    for k, t in enumerate(arr.tempi):
        midi.tempo(k * Midi.PPQ, 60e6 / t)
    return progression


def render_tonal(arr, root, minor, rnd, tmp, ending):
    midi = Midi()
    progression = write_tonal(midi, arr, root, minor, rnd, ending)
    mid = os.path.join(tmp, "song.mid")
    out = os.path.join(tmp, "tonal.wav")
    midi.write(mid)
    run(["fluidsynth", "-ni", "-q", "-g", "0.5", "-r", str(RATE), "-F", out, "-T", "wav", "-O", "s16",
         SOUNDFONT, mid])
    x = read_wav(out)
    # The MIDI clock starts at zero; the music starts at the arrangement's first beat.
    lead = int(round(arr.lead_in * RATE))
    x = np.concatenate([np.zeros((lead, 2)), x])
    return x, progression


def read_wav(path):
    with wave.open(path, "rb") as w:
        frames = w.readframes(w.getnframes())
        channels = w.getnchannels()
    x = np.frombuffer(frames, dtype="<i2").astype(np.float64) / 32768.0
    x = x.reshape(-1, channels)
    if channels == 1:
        x = np.repeat(x, 2, axis=1)
    return x


def write_wav(path, x, rate=RATE):
    """16-bit WAV with TPDF dither; x is (frames, channels) in [-1, 1]."""
    rnd = np.random.default_rng(len(x))
    dither = (rnd.random(x.shape) - rnd.random(x.shape))
    ints = np.clip(np.round(x * 32767.0 + dither), -32768, 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(x.shape[1])
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(ints.tobytes())


def render_drums(arr, kits, rnd, frames):
    out = np.zeros((frames, 2))
    pattern = patterns(arr.genre, rnd)
    kit = kits[0]
    steps_per_bar = 4 * arr.meter
    fill_kit = kits[1] if len(kits) > 1 else kits[0]
    for bar in range(arr.bars):
        if not arr.drums[bar]:
            continue
        # Drums enter with the kick and hats only for the first two bars.
        entering = (bar == 0 or not arr.drums[bar - 1]) or (bar >= 1 and not arr.drums[bar - 1])
        for role, steps, gain, *chance in pattern:
            sample = kit.get(role) if role not in ("perc", "tom") else fill_kit.get(role)
            if sample is None:
                continue
            pan = {"hat": 0.3, "open": -0.25, "perc": 0.4, "tom": -0.35}.get(role, 0.0)
            for s in steps:
                if s >= steps_per_bar:
                    continue
                # A hit some bars leave out.
                if chance and rnd.random() >= chance[0]:
                    continue
                position = bar * arr.meter + s / 4.0
                whole = int(math.floor(s))
                if arr.genre in SWUNG_EIGHTHS:
                    if whole % 4 == 2 and s == whole:  # swing the off eighths
                        position += (arr.swing - 0.5) * 1.0
                elif whole % 2 == 1 and s == whole:  # swing the off sixteenths
                    position += (arr.swing - 0.5) * 0.5
                t = arr.time(position)
                if arr.humanise:
                    t += rnd.gauss(0.0, arr.humanise / 1000.0 / 2.0)
                at = int(round(t * RATE))
                if at < 0 or at >= frames:
                    continue
                g = gain * 10 ** (rnd.uniform(-1.5, 1.5) / 20.0)
                if entering and role not in ("kick", "hat"):
                    g *= 0.5
                piece = sample[: frames - at] * g
                out[at: at + len(piece), 0] += piece * (1.0 - pan)
                out[at: at + len(piece), 1] += piece * (1.0 + pan)
    return out


# ---------------------------------------------------------------- mastering

def k_weighted_power(x, rate):
    """Mean square per 400 ms block (75 % overlap) after an approximate K-weighting."""
    mono = x.mean(axis=1) if x.ndim == 2 else x
    size = 1 << max(1, (len(mono) - 1).bit_length())
    spectrum = np.fft.rfft(mono, size)
    f = np.fft.rfftfreq(size, 1.0 / rate)
    shelf = 1.0 + (10 ** (4.0 / 20.0) - 1.0) / (1.0 + (1681.0 / np.maximum(f, 1.0)) ** 2)
    highpass = 1.0 / np.sqrt(1.0 + (38.0 / np.maximum(f, 1e-3)) ** 4)
    y = np.fft.irfft(spectrum * shelf * highpass, size)[: len(mono)]
    block = int(0.4 * rate)
    hop = block // 4
    if len(y) < block:
        return np.array([np.mean(y * y)])
    c = np.concatenate([[0.0], np.cumsum(y * y)])
    starts = np.arange(0, len(y) - block + 1, hop)
    return (c[starts + block] - c[starts]) / block


def loudness(x, rate=RATE):
    p = k_weighted_power(x, rate)
    p = p[p > 10 ** ((-70 + 0.691) / 10)]
    if not len(p):
        return -70.0
    gate = 10 * math.log10(np.mean(p)) - 10.0
    p = p[10 * np.log10(p) > gate]
    return -0.691 + 10 * math.log10(np.mean(p)) if len(p) else -70.0


def limit(x, ceiling=0.89, release=0.08, rate=RATE):
    """A look-ahead peak limiter: blocks of 64 frames, 1.5 ms look-ahead, exponential release."""
    block = 64
    n = len(x)
    pad = (-n) % block
    peaks = np.abs(np.concatenate([x, np.zeros((pad, x.shape[1]))])).max(axis=1).reshape(-1, block).max(axis=1)
    need = np.minimum(1.0, ceiling / np.maximum(peaks, 1e-9))
    need = np.minimum(need, np.concatenate([need[1:], [1.0]]))
    gains = np.empty_like(need)
    g = 1.0
    coef = math.exp(-block / (release * rate))
    for i, target in enumerate(need):
        g = target if target < g else target + (g - target) * coef
        gains[i] = g
    per_frame = np.interp(np.arange(n + pad), np.arange(len(gains)) * block + block / 2, gains)[:n]
    return np.clip(x * per_frame[:, None], -1.0, 1.0)


def master(x, rnd, loudness_range=(-12.0, -8.0)):
    target = rnd.uniform(*loudness_range)
    x = x * 10 ** ((target - loudness(x)) / 20.0)
    return limit(x)


# ---------------------------------------------------------------- degradation

def pink_noise(n, g, channels=2):
    size = 1 << max(1, (n - 1).bit_length())
    spectrum = np.fft.rfft(g.standard_normal((size, channels)), axis=0)
    f = np.fft.rfftfreq(size, 1.0 / RATE)
    spectrum /= np.sqrt(np.maximum(f, 10.0))[:, None]
    x = np.fft.irfft(spectrum, size, axis=0)[:n]
    return x / max(1e-12, np.sqrt(np.mean(x ** 2)))


def warped(x, depth, rate_hz, phase):
    """The signal played with its speed wobbling by `depth` (0.002 = 0.2 %) at `rate_hz`: the
    mean speed stays 1, so the beats keep their mean tempo and wander by a fraction of a ms."""
    n = len(x)
    t = np.arange(n) / RATE
    # Read position = t + the integral of the speed deviation.
    read = t + depth / (2 * math.pi * rate_hz) * (np.cos(phase) - np.cos(2 * math.pi * rate_hz * t + phase))
    idx = np.clip(read * RATE, 0, n - 1)
    return np.stack([np.interp(idx, np.arange(n), x[:, c]) for c in range(x.shape[1])], axis=1)


def lowpass(x, cutoff):
    """A second-order low-pass (magnitude), applied in the frequency domain."""
    spectrum = np.fft.rfft(x, axis=0)
    f = np.fft.rfftfreq(len(x), 1.0 / RATE)
    return np.fft.irfft(spectrum / np.sqrt(1.0 + (f / cutoff) ** 4)[:, None], len(x), axis=0)


def crackle_of(shape, g, peak):
    """A record's crackle: 8 to 30 clicks a second at random, each a few samples (a tenth of a ms
    to 1.5 ms) of either sign, most of them soft, a few as loud as the music's peaks."""
    n = shape[0]
    out = np.zeros(shape)
    count = int(n / RATE * g.uniform(8.0, 30.0))
    starts = g.integers(0, n, size=count)
    lengths = g.integers(4, int(0.0015 * RATE), size=count)
    heights = np.minimum(1.2, g.exponential(0.3, size=count)) * peak
    for start, length, height in zip(starts, lengths, heights):
        end = min(n, start + length)
        decay = np.exp(-np.arange(end - start) / max(1.0, length / 3.0))
        burst = g.choice([-1.0, 1.0]) * height * decay * np.sign(g.standard_normal(end - start) + 0.8)
        out[start:end, :] += burst[:, None] * g.uniform(0.7, 1.0, size=(1, shape[1]))
    return out


def degrade(x, kind, seed):
    """A worn copy: `vinyl` (hiss and crackle at 12 dB SNR, 0.2 % wow, rumble), `lofi` (4 kHz band,
    8-bit, hiss at 15 dB SNR, 0.3 % flutter), or one of a record's faults alone: `crackle` (clicks of
    a few samples, 8 to 30 a second, the loudest as loud as the music's peaks), `hiss` (white noise at
    12 dB SNR), `wow` (0.2 % at 0.55 Hz) or `pinkNN` (pink noise NN dB above it by RMS)."""
    g = np.random.default_rng(seed)
    power = np.sqrt(np.mean(x ** 2))
    if kind == "crackle":
        y = x + crackle_of(x.shape, g, np.max(np.abs(x)))
    elif kind == "hiss":
        hiss = g.standard_normal(x.shape)
        y = x + hiss * power / np.sqrt(np.mean(hiss ** 2)) * 10 ** (-12.0 / 20.0)
    elif kind == "wow":
        y = warped(x, 0.002, 0.55, g.uniform(0, 2 * math.pi))
    elif kind.startswith("pink"):
        y = x + pink_noise(len(x), g, x.shape[1]) * power * 10 ** (float(kind[4:]) / 20.0)
    elif kind == "vinyl":
        y = warped(x, 0.002, 0.55, g.uniform(0, 2 * math.pi))
        hiss = g.standard_normal(y.shape)
        crackle = np.zeros(y.shape)
        clicks = g.integers(0, len(y), size=int(len(y) / RATE * 12))
        crackle[clicks, :] = g.choice([-1.0, 1.0], size=(len(clicks), 1)) * g.uniform(2.0, 8.0, (len(clicks), 1))
        crackle = lowpass(crackle, 6000.0)
        noise = hiss + crackle
        noise *= power / max(1e-12, np.sqrt(np.mean(noise ** 2))) * 10 ** (-12.0 / 20.0)
        t = np.arange(len(y)) / RATE
        rumble = 0.02 * power * np.sin(2 * math.pi * 18.0 * t)[:, None]
        y = y + noise + rumble
    else:
        y = warped(x, 0.003, 6.0, g.uniform(0, 2 * math.pi))
        y = lowpass(y, 4000.0)
        y = np.round(y * 127.0) / 127.0
        hiss = g.standard_normal(y.shape)
        y = y + hiss * power / np.sqrt(np.mean(hiss ** 2)) * 10 ** (-15.0 / 20.0)
    top = np.max(np.abs(y))
    return y * (0.95 / top) if top > 0.95 else y


# ---------------------------------------------------------------- tracks

def render_track(name, genre, seed, outdir, formats, seconds=0.0):
    rnd = random.Random(seed)
    ending = ending_of(seed)
    arr = Arrangement(genre, rnd)
    root = rnd.randrange(12)
    minor = rnd.random() < 0.5 or genre == "harmonicminor"
    pool = BREAK_KITS if genre == "breakbeat" else ELECTRONIC_KITS if arr.electronic \
        else ACOUSTIC_KITS + ELECTRONIC_KITS[:2]
    kits = [Kit(rnd.choice(pool)), Kit(rnd.choice(ELECTRONIC_KITS + ACOUSTIC_KITS))]
    with tempfile.TemporaryDirectory() as tmp:
        tonal, progression = render_tonal(arr, root, minor, rnd, tmp, ending)
        frames = max(len(tonal), int(arr.length * RATE))
        tonal = np.concatenate([tonal, np.zeros((frames - len(tonal), 2))])[:frames]
        drums = render_drums(arr, kits, rnd, frames)
        drum_level = rnd.uniform(*DRUM_LEVELS.get(genre, (0.5, 1.6)))
        mix = 0.7 * tonal / max(1e-9, np.sqrt(np.mean(tonal ** 2))) * 0.1 + drums * 0.35 * drum_level
        if genre in NOISE_UNDER:
            snr = rnd.uniform(*NOISE_UNDER[genre])
            noise = pink_noise(len(mix), np.random.default_rng(seed))
            noise *= np.sqrt(np.mean(mix ** 2)) / np.sqrt(np.mean(noise ** 2)) * 10 ** (-snr / 20.0)
            mix = mix + noise
        mix = master(mix, rnd, LOUD_MASTERS.get(genre, (-12.0, -8.0)))
        if seconds > 0.0:
            # An excerpt: the music as rendered whole, cut off.
            frames = min(frames, int(seconds * RATE))
            mix = mix[:frames]
        wav = os.path.join(outdir, name + ".wav")
        write_wav(wav, mix)
    beats = [t for t in arr.beat_times[:-1] if t < frames / RATE]
    downbeats = beats[:: arr.meter]
    fields = {"genre": genre, "kind": "music", "bpm": round(arr.truth_tempo(), 6), "meter": arr.meter,
              "beats": [round(b, 6) for b in beats], "downbeats": [round(b, 6) for b in downbeats],
              "key": key_name(root, minor), "ending": ending, "progression": progression, "electronic": arr.electronic,
              "drumsFrom": round(arr.time(arr.drums.index(True) * arr.meter), 6),
              "kits": [k.name for k in kits]}
    if genre == "ramp":
        fields["ramp"] = True
    return copies(name, wav, outdir, formats, fields)


def render_no_beat(name, what, seed, outdir, formats, seconds=0.0):
    rnd = random.Random(seed)
    seconds = rnd.uniform(30.0, 45.0)
    n = int(seconds * RATE)
    g = np.random.default_rng(seed)
    fields = {"genre": "nobeat", "kind": "nobeat", "noTempo": True, "what": what}
    if what == "white":
        x = g.uniform(-1, 1, (n, 2)) * 0.3
        fields["noKey"] = True
    elif what == "pink":
        size = 1 << (n - 1).bit_length()
        spectrum = np.fft.rfft(g.standard_normal((size, 2)), axis=0)
        f = np.fft.rfftfreq(size, 1.0 / RATE)
        spectrum /= np.sqrt(np.maximum(f, 10.0))[:, None]
        x = np.fft.irfft(spectrum, size, axis=0)[:n]
        x *= 0.25 / np.sqrt(np.mean(x ** 2))
        fields["noKey"] = True
    elif what == "dither":
        x = np.zeros((n, 2))  # write_wav adds one-bit TPDF dither
        fields["noKey"] = True
    else:  # a pad alone: chords with slow swells, no rhythm
        root = rnd.randrange(12)
        minor = rnd.random() < 0.5
        fields["key"] = key_name(root, minor)
        midi = Midi()
        midi.program(0, rnd.choice([88, 89, 91, 94, 48]))
        midi.tempo(0, 1e6)  # 60 quarter notes a minute: one beat a second
        progression = rnd.choice(MINOR_PROGRESSIONS if minor else MAJOR_PROGRESSIONS)
        t = 0.0
        i = 0
        while t < seconds - 4:
            length = rnd.uniform(5.0, 9.0)
            for p in chord(48 + root, minor, progression[i % len(progression)], 3):
                midi.note(0, p + 12, t, length, 70)
            t += length
            i += 1
        ending = ending_of(seed)
        fields["ending"] = ending
        for p in chord(48 + root, minor, last_degree(progression, i + 1, ending), 3):
            midi.note(0, p + 12, t, 4.0, 70)
        with tempfile.TemporaryDirectory() as tmp:
            mid = os.path.join(tmp, "pad.mid")
            out = os.path.join(tmp, "pad.wav")
            midi.write(mid)
            run(["fluidsynth", "-ni", "-q", "-g", "0.5", "-r", str(RATE), "-F", out, "-T", "wav", "-O", "s16",
                 SOUNDFONT, mid])
            x = read_wav(out)
        x = master(x, rnd)
    wav = os.path.join(outdir, name + ".wav")
    write_wav(wav, x)
    return copies(name, wav, outdir, formats, fields)


def copies(name, wav, outdir, formats, fields):
    entries = []
    for fmt in formats:
        suffix, codec = FORMATS[fmt]
        target = os.path.join(outdir, name + suffix)
        if codec == "degrade":
            write_wav(target, degrade(read_wav(wav), fmt, sum(map(ord, name))))
        elif codec:
            run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", wav] + codec + [target])
        entry = {"file": os.path.basename(target), "name": name, "format": fmt}
        entry.update(fields)
        entries.append(entry)
    if "wav" not in formats:
        os.remove(wav)
    return entries


def plan(seed, per_genre, genres=None):
    """The tracks of a seed; `genres` keeps some of them (each renders as it does in the whole set)."""
    rnd = random.Random(seed)
    items = []
    for genre in sorted(g for g in GENRES if g not in HARDER) + list(HARDER):
        for i in range(per_genre):
            item = ("s%d-%s-%02d" % (seed, genre, i), genre, rnd.randrange(1 << 30))
            if not genres or genre in genres:
                items.append(item)
    return items


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("outdir")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--tracks-per-genre", type=int, default=4)
    parser.add_argument("--no-beat", type=int, default=1, help="files of each no-beat kind")
    parser.add_argument("--formats", default=",".join(FORMATS))
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--genres", default="", help="only these genres (a comma-separated list)")
    parser.add_argument("--only", default="", help="only these tracks of their seeds (s2-threefour-01,...)")
    parser.add_argument("--seconds", type=float, default=0.0, help="each track cut to its first S seconds")
    args = parser.parse_args()
    genres = [g for g in args.genres.split(",") if g]
    for g in genres:
        if g not in GENRES:
            sys.exit("realistic.py: unknown genre %s (known: %s)" % (g, ", ".join(sorted(GENRES))))
    formats = [f for f in args.formats.split(",") if f]
    for f in formats:
        if f not in FORMATS:
            sys.exit("realistic.py: unknown format %s (known: %s)" % (f, ", ".join(FORMATS)))
    os.makedirs(args.outdir, exist_ok=True)
    if args.only:
        # Each named track as its seed's whole set renders it.
        jobs = []
        for wanted in args.only.split(","):
            parts = wanted.split("-")
            if len(parts) == 4 and parts[1] == "nobeat":
                # A file without a beat, as its seed's set of --no-beat files of each kind renders it.
                seed, what, index = int(parts[0][1:]), parts[2], int(parts[3])
                rnd = random.Random(seed * 7919)
                for kind in ("white", "pink", "dither", "pad"):
                    for i in range(args.no_beat):
                        s = rnd.randrange(1 << 30)
                        if (kind, i) == (what, index):
                            jobs.append((render_no_beat, wanted, what, s))
                continue
            seed, genre, index = parts
            per = max(args.tracks_per_genre, int(index) + 1)
            jobs += [(render_track, name, g, s) for name, g, s in plan(int(seed[1:]), per, [genre]) if name == wanted]
    else:
        jobs = [(render_track, name, genre, s) for name, genre, s in plan(args.seed, args.tracks_per_genre, genres)]
        rnd = random.Random(args.seed * 7919)
        for what in ("white", "pink", "dither", "pad"):
            for i in range(args.no_beat):
                jobs.append((render_no_beat, "s%d-nobeat-%s-%02d" % (args.seed, what, i), what,
                             rnd.randrange(1 << 30)))

    def work(job):
        fn, name, what, s = job
        entries = fn(name, what, s, args.outdir, formats, args.seconds)
        print(name, file=sys.stderr)
        return entries

    with ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        results = list(pool.map(work, jobs))
    truth = [e for entries in results for e in entries]
    with open(os.path.join(args.outdir, "truth.json"), "w") as f:
        json.dump(truth, f, indent=1)


if __name__ == "__main__":
    main()
