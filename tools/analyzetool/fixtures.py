#!/usr/bin/env python3
"""Makes audio files with known tempo, beats and key for scoring the analysis.

    fixtures.py OUTDIR                     the fixture set
    fixtures.py OUTDIR --unseen --seed N   a different, randomised set of the same kinds
    fixtures.py OUTDIR --quick             a handful of short files (for the test suite)

Options: --formats wav,mp3,flac,ogg (default all four). Writes OUTDIR/truth.json: one
entry per file with its kind, tempo, first beat (seconds), key (the system's spelling)
and whether it counts as electronic music. Needs python3, sox and ffmpeg only.
"""

import argparse
import json
import math
import os
import random
import struct
import subprocess
import sys
import zlib
import tempfile

RATE = 44100
KEY_ROOTS = ["C", "Db", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"]
MINOR_ROOTS = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "Bb", "B"]


def key_name(root, minor):
    return MINOR_ROOTS[root] + "m" if minor else KEY_ROOTS[root]


# ---------------------------------------------------------------- writing

def write_wav(path, samples, float_format=False):
    """Mono WAV: 16-bit PCM, or 32-bit float (which can hold NaN)."""
    if float_format:
        data = struct.pack("<%df" % len(samples), *samples)
        fmt = struct.pack("<HHIIHH", 3, 1, RATE, RATE * 4, 4, 32)
    else:
        ints = [max(-32767, min(32767, int(round(x * 32767)))) for x in samples]
        data = struct.pack("<%dh" % len(ints), *ints)
        fmt = struct.pack("<HHIIHH", 1, 1, RATE, RATE * 2, 2, 16)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def run(args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def encode(wav, target):
    ext = os.path.splitext(target)[1]
    codec = {".mp3": ["-c:a", "libmp3lame", "-b:a", "192k"], ".flac": ["-c:a", "flac"],
             ".ogg": ["-c:a", "libvorbis", "-q:a", "5"]}[ext]
    run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", wav] + codec + [target])


def normalise(samples, peak=0.8):
    top = max((abs(x) for x in samples if x == x), default=0.0)
    if top <= 0.0:
        return samples
    g = peak / top
    return [x * g for x in samples]


# ---------------------------------------------------------------- drums

class Kit:
    def __init__(self, rnd):
        self.rnd = rnd
        self.kick = self.make_kick(rnd.uniform(45, 60), rnd.uniform(120, 180), rnd.uniform(0.10, 0.18))
        self.snare = self.make_snare(rnd.uniform(170, 230), rnd.uniform(0.06, 0.12))
        self.hat = self.make_hat(rnd.uniform(0.015, 0.03))
        self.open_hat = self.make_hat(rnd.uniform(0.10, 0.18))
        self.bass_note = rnd.uniform(40, 70)

    def noise(self):
        return self.rnd.uniform(-1.0, 1.0)

    def make_kick(self, low, high, decay):
        n = int(0.35 * RATE)
        out = []
        phase = 0.0
        for i in range(n):
            t = i / RATE
            f = low + (high - low) * math.exp(-t / 0.03)
            phase += 2 * math.pi * f / RATE
            click = self.noise() * math.exp(-t / 0.002) * 0.3
            out.append(math.sin(phase) * math.exp(-t / decay) + click)
        return out

    def make_snare(self, tone, decay):
        n = int(0.25 * RATE)
        out = []
        lp = 0.0
        for i in range(n):
            t = i / RATE
            x = self.noise()
            lp += 0.35 * (x - lp)
            body = math.sin(2 * math.pi * tone * t) * math.exp(-t / 0.04)
            out.append(0.7 * (x - lp) * math.exp(-t / decay) + 0.5 * body)
        return out

    def make_hat(self, decay):
        n = int(min(0.4, decay * 6) * RATE)
        out = []
        prev = 0.0
        for i in range(n):
            t = i / RATE
            x = self.noise()
            out.append((x - prev) * 0.5 * math.exp(-t / decay))
            prev = x
        return out

    def bass(self, length):
        n = int(length * RATE)
        f = self.bass_note
        return [0.6 * math.sin(2 * math.pi * f * i / RATE) * min(1.0, i / 200.0) * math.exp(-i / (0.6 * n))
                for i in range(n)]


# Sixteen steps a bar: (instrument, steps, gain).
PATTERNS = {
    "house": [("kick", [0, 4, 8, 12], 1.0), ("snare", [4, 12], 0.5), ("hat", [2, 6, 10, 14], 0.5),
              ("hat", [1, 3, 5, 7, 9, 11, 13, 15], 0.15), ("bass", [2, 6, 10, 14], 0.6)],
    "techno": [("kick", [0, 4, 8, 12], 1.0), ("hat", list(range(16)), 0.25), ("open", [2, 6, 10, 14], 0.35)],
    "hiphop": [("kick", [0, 7, 10], 1.0), ("snare", [4, 12], 0.9), ("hat", [0, 2, 4, 6, 8, 10, 12, 14], 0.3)],
    "pop": [("kick", [0, 8], 1.0), ("snare", [4, 12], 0.8), ("hat", [0, 2, 4, 6, 8, 10, 12, 14], 0.3)],
    "breakbeat": [("kick", [0, 6, 10], 1.0), ("snare", [4, 12], 0.9), ("hat", [0, 2, 4, 6, 8, 10, 12, 14], 0.3)],
    "halftime": [("kick", [0], 1.0), ("snare", [8], 1.0), ("hat", [0, 4, 8, 12], 0.45),
                 ("hat", [2, 6, 10, 14], 0.3)],
    "dnb": [("kick", [0, 10], 1.0), ("snare", [4, 12], 1.0), ("hat", [0, 2, 4, 6, 8, 10, 12, 14], 0.3)],
    "ballad": [("kick", [0, 8], 1.0), ("snare", [4, 12], 0.7), ("hat", [0, 2, 4, 6, 8, 10, 12, 14], 0.25)],
}
ELECTRONIC = {"house", "techno", "breakbeat", "halftime", "dnb"}


def render_drums(kit, pattern, tempo_at, seconds, start, noise_db=None, rnd=None):
    """tempo_at(beat) gives the tempo from that beat on; returns samples and beat times."""
    n = int(seconds * RATE)
    out = [0.0] * n
    beats = []
    t = start
    step = 0
    while t < seconds:
        if step % 4 == 0:
            beats.append(t)
        sixteenth = 15.0 / tempo_at(step / 4.0)
        for name, steps, gain in PATTERNS[pattern]:
            if step % 16 in steps:
                hit = {"kick": kit.kick, "snare": kit.snare, "hat": kit.hat, "open": kit.open_hat}.get(name)
                if name == "bass":
                    hit = kit.bass(sixteenth * 1.8)
                at = int(round(t * RATE))
                for i in range(min(len(hit), n - at)):
                    out[at + i] += gain * hit[i]
        t += sixteenth
        step += 1
    out = normalise(out, 0.7)
    if noise_db is not None:
        signal = math.sqrt(sum(x * x for x in out) / n)
        level = signal / (10 ** (noise_db / 20.0)) * math.sqrt(3.0)
        lp = 0.0
        for i in range(n):
            lp += 0.2 * (rnd.uniform(-1, 1) - lp)
            out[i] += level * lp * 2.2
        out = normalise(out, 0.8)
    return out, beats


def clicks(period, seconds, start):
    """A metronome: a short broadband tick every `period` samples."""
    n = int(seconds * RATE)
    out = [0.0] * n
    at = int(start * RATE)
    beats = []
    rnd = random.Random(period)
    tick = [0.8 * math.exp(-i / 60.0) * (0.6 * rnd.uniform(-1, 1) + 0.4 * math.sin(2 * math.pi * 1500 * i / RATE))
            for i in range(400)]
    while at < n:
        beats.append(at / RATE)
        for i in range(min(len(tick), n - at)):
            out[at + i] += tick[i]
        at += period
    return out, beats


# ---------------------------------------------------------------- cadences

MAJOR_STEPS = [0, 2, 4, 5, 7, 9, 11]
HARMONIC_MINOR_STEPS = [0, 2, 3, 5, 7, 8, 11]


def chord_notes(root_midi, scale, degree, size=3):
    notes = []
    for k in range(size):
        index = degree + 2 * k
        notes.append(root_midi + scale[index % 7] + 12 * (index // 7))
    return notes


def hz(midi):
    return 440.0 * 2 ** ((midi - 69) / 12.0)


def render_cadence(path, root, minor, progression, voice, chord_seconds):
    """One chord per step through sox's synthesiser, bass note an octave below."""
    scale = HARMONIC_MINOR_STEPS if minor else MAJOR_STEPS
    base = 48 + root  # C3 upwards
    parts = []
    with tempfile.TemporaryDirectory() as tmp:
        for i, degree in enumerate(progression):
            notes = chord_notes(base, scale, degree, 4 if degree == 4 else 3)
            notes.append(base + scale[degree] - 12)
            part = os.path.join(tmp, "c%d.wav" % i)
            synth = []
            for m in notes:
                synth += [voice, "%.3f" % hz(m)]
            run(["sox", "-n", "-r", str(RATE), part, "synth", "%.3f" % chord_seconds] + synth
                + ["remix", "-", "fade", "0.01", "%.3f" % chord_seconds, "0.05", "gain", "-n", "-6"])
            parts.append(part)
        run(["sox"] + parts + ["-b", "16", path])


# ---------------------------------------------------------------- the sets

def fixture_items(quick):
    """(name, kind, build) with build(path_wav) -> truth fields."""
    items = []
    rnd = random.Random(1)

    def drums(name, pattern, tempo, seconds=30.0, noise_db=None, kind="drums", ramp_to=None):
        kit = Kit(random.Random(zlib.crc32(name.encode())))
        start = 0.25 + rnd.random() * 0.4

        def build(path):
            if ramp_to is None:
                samples, beats = render_drums(kit, pattern, lambda b: tempo, seconds, start, noise_db, random.Random(7))
            else:
                total = seconds * tempo / 60.0
                samples, beats = render_drums(kit, pattern, lambda b: tempo + (ramp_to - tempo) * min(1.0, b / total),
                                              seconds, start)
            write_wav(path, samples)
            return {"bpm": tempo if ramp_to is None else (tempo + ramp_to) / 2.0, "beats": beats,
                    "electronic": pattern in ELECTRONIC}
        items.append((name, kind, build))

    def click(period):
        start = 0.1 + rnd.random() * 0.3

        def build(path):
            samples, beats = clicks(period, 20.0 if not quick else 8.0, start)
            write_wav(path, samples)
            return {"bpm": 60.0 * RATE / period, "beats": beats, "electronic": True}
        items.append(("click-%d" % period, "click", build))

    def cadence(root, minor, progression, voice, chord_seconds):
        def build(path):
            render_cadence(path, root, minor, progression, voice, chord_seconds)
            return {"key": key_name(root, minor)}
        items.append(("cadence-%s" % key_name(root, minor).replace("#", "s"), "cadence", build))

    if quick:
        click(22050)
        drums("house-124", "house", 124.0, seconds=12.0)
        drums("dnb-174", "dnb", 174.0, seconds=12.0)
        cadence(1, True, [0, 3, 4, 0], "pluck", 1.0)
        cadence(7, False, [0, 3, 4, 0], "pluck", 1.0)
        return items

    for period in (22050, 21000, 19600, 25200, 30000, 17640, 16000, 28000):
        click(period)
    for name, pattern, tempo in (("hiphop-87.5", "hiphop", 87.5), ("pop-118.3", "pop", 118.3),
                                 ("breakbeat-130.5", "breakbeat", 130.5), ("halftime-140", "halftime", 140.0),
                                 ("dnb-174", "dnb", 174.0), ("house-120", "house", 120.0),
                                 ("house-126", "house", 126.0), ("techno-132", "techno", 132.0),
                                 ("ballad-60", "ballad", 60.0), ("hiphop-94", "hiphop", 94.0),
                                 ("pop-100", "pop", 100.0), ("techno-180", "techno", 180.0),
                                 ("house-122.5", "house", 122.5), ("dnb-172", "dnb", 172.0)):
        drums(name, pattern, tempo)
    drums("ramp-120-128", "house", 120.0, kind="ramp", ramp_to=128.0)
    for snr in (20, 10, 5, 0):
        drums("noise-%ddB" % snr, "house", 125.0, noise_db=snr, kind="noise")
    for root in range(12):
        for minor in (False, True):
            cadence(root, minor, [0, 3, 4, 0] if not minor else [0, 3, 4, 0], "pluck", 1.5)
    return items


def unseen_items(seed):
    rnd = random.Random(seed)
    items = []
    families = sorted(PATTERNS)
    for i in range(24):
        pattern = rnd.choice(families)
        lo, hi = {"dnb": (165, 178), "halftime": (136, 150), "hiphop": (80, 100), "ballad": (60, 80)}.get(pattern, (95, 145))
        tempo = round(rnd.uniform(lo, hi), rnd.choice([0, 0, 1, 2]))
        noise_db = rnd.choice([None, None, 20, 12, 6])
        name = "u%02d-%s-%s" % (i, pattern, tempo)
        kit = Kit(random.Random(seed * 1000 + i))
        start = rnd.uniform(0.0, 1.5)

        def build(path, kit=kit, pattern=pattern, tempo=tempo, noise_db=noise_db, start=start, i=i):
            samples, beats = render_drums(kit, pattern, lambda b: tempo, 30.0, start, noise_db, random.Random(seed + i))
            write_wav(path, samples)
            return {"bpm": tempo, "beats": beats, "electronic": pattern in ELECTRONIC}
        items.append((name, "noise" if noise_db is not None else "drums", build))
    for i in range(4):
        period = rnd.randint(14000, 32000)
        start = rnd.uniform(0.0, 0.5)

        def build(path, period=period, start=start):
            samples, beats = clicks(period, 20.0, start)
            write_wav(path, samples)
            return {"bpm": 60.0 * RATE / period, "beats": beats, "electronic": True}
        items.append(("u-click-%d" % period, "click", build))
    voices = ["pluck", "sawtooth", "square", "triangle"]
    major_progressions = [[0, 3, 4, 0], [0, 5, 3, 4, 0], [1, 4, 0], [0, 4, 5, 3, 4, 0]]
    minor_progressions = [[0, 3, 4, 0], [0, 5, 3, 4, 0], [0, 3, 4, 4, 0]]
    for root in range(12):
        for minor in (False, True):
            progression = rnd.choice(minor_progressions if minor else major_progressions)
            voice = rnd.choice(voices)
            seconds = rnd.uniform(0.8, 2.0)

            def build(path, root=root, minor=minor, progression=progression, voice=voice, seconds=seconds):
                render_cadence(path, root, minor, progression, voice, seconds)
                return {"key": key_name(root, minor)}
            items.append(("u-cadence-%s" % key_name(root, minor).replace("#", "s"), "cadence", build))
    return items


def edge_items(quick):
    def silence(path):
        write_wav(path, [0.0] * (RATE * (2 if quick else 10)))
        return {}

    def sixty(path):
        write_wav(path, [0.5 * math.sin(i / 3.0) for i in range(60)])
        return {}

    def nan(path):
        kit = Kit(random.Random(5))
        samples, beats = render_drums(kit, "house", lambda b: 128.0, 8.0 if quick else 20.0, 0.3)
        for i in range(RATE, len(samples), 997):
            samples[i] = float("nan")
        for i in range(2 * RATE, 2 * RATE + 4000):
            samples[i] = float("inf") if i % 2 else float("nan")
        write_wav(path, samples, float_format=True)
        return {"bpm": 128.0, "beats": beats, "electronic": True, "floatWav": True}

    return [("silence", "edge", silence), ("sixty-samples", "edge", sixty), ("nan-float", "edge", nan)]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("outdir")
    parser.add_argument("--unseen", action="store_true")
    parser.add_argument("--seed", type=int, default=2)
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--formats", default="wav,mp3,flac,ogg")
    args = parser.parse_args()
    formats = [f for f in args.formats.split(",") if f]
    os.makedirs(args.outdir, exist_ok=True)

    items = unseen_items(args.seed) if args.unseen else fixture_items(args.quick)
    items += edge_items(args.quick)
    truth = []
    for name, kind, build in items:
        wav = os.path.join(args.outdir, name + ".wav")
        fields = build(wav)
        fields = {k: v for k, v in fields.items()}
        beats = fields.pop("beats", None)
        float_only = fields.pop("floatWav", False)
        for fmt in formats:
            if float_only and fmt != "wav":
                continue
            target = wav if fmt == "wav" else os.path.join(args.outdir, name + "." + fmt)
            if fmt != "wav":
                encode(wav, target)
            entry = {"file": os.path.basename(target), "name": name, "kind": kind, "format": fmt}
            entry.update(fields)
            if beats is not None:
                entry["firstBeat"] = beats[0]
                entry["beats"] = [round(b, 6) for b in beats]
            truth.append(entry)
        if "wav" not in formats:
            os.remove(wav)
        print(name, file=sys.stderr)

    # A damaged file: the first 40 % of an mp3 of a drum track.
    source = next((e for e in truth if e["kind"] in ("drums", "noise") and e["format"] == "mp3"), None)
    if source:
        with open(os.path.join(args.outdir, source["file"]), "rb") as f:
            data = f.read()
        with open(os.path.join(args.outdir, "truncated.mp3"), "wb") as f:
            f.write(data[: int(len(data) * 0.4)])
        truth.append({"file": "truncated.mp3", "name": "truncated", "kind": "edge", "format": "mp3"})

    with open(os.path.join(args.outdir, "truth.json"), "w") as f:
        json.dump(truth, f, indent=1)


if __name__ == "__main__":
    main()
