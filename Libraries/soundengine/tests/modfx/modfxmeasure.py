#!/usr/bin/env python3
"""Measurements of the effect parts' renders (stereo WAV files of enginetool part).

modfxmeasure.py dry FILE HZ DB START
    the largest difference, over both channels from START seconds on, between
    the file and the sine input enginetool part makes of sine:HZ:DB.
modfxmeasure.py tones FILE CHANNEL START F1 [F2 ...]
    the amplitude of each frequency in CHANNEL (0 or 1) from START seconds to
    the end (Hann-windowed Goertzel), one a line.
modfxmeasure.py sweep FILE HZ START
    the period in seconds of the delay sweep that a flanger or chorus puts on
    a sine of HZ: the left channel's phase against the input's, per 64-sample
    hop, unwrapped, and the mean spacing of that curve's troughs (the
    sweep's longest delay).
modfxmeasure.py decay FILE START END
    the decay rate of the left channel's level between START and END seconds,
    in dB per second (a line fitted to the RMS of 10 ms windows).
modfxmeasure.py peak FILE START
    the largest magnitude over both channels from START seconds on.
modfxmeasure.py lag FILE HZ DB START LONGEST
    the delay in samples (0 .. LONGEST) at which the left channel correlates
    best with the sine input sine:HZ:DB, from START seconds on.
modfxmeasure.py level FILE START END
    the RMS level in dB of both channels between START and END seconds.
modfxmeasure.py diff FILE OTHER START
    the largest difference, over both channels from START seconds on, between
    two renders of the same length.
modfxmeasure.py centre FILE START END
    the frequency in Hz (40 Hz to 16 kHz) at which the sum of both channels
    between START and END seconds (one filtered echo of an impulse) is
    strongest: a coarse scan on a log scale, then a golden-section search.
"""
import math
import struct
import sys

import wavread


def read_wav(path):
    channels, rate = wavread.channels(path, formats=((3, 32),))
    return rate, channels


def dry(path, hz, db, start):
    rate, channels = read_wav(path)
    g = struct.unpack("<f", struct.pack("<f", 10.0 ** (db / 20.0)))[0]
    worst = 0.0
    for k in range(int(start * rate), len(channels[0])):
        x = struct.unpack("<f", struct.pack("<f", g * math.sin(2.0 * math.pi * hz * k / rate)))[0]
        for c in channels[:2]:
            worst = max(worst, abs(c[k] - x))
    print("%.9g" % worst)


def amplitude(x, rate, hz):
    n = len(x)
    w = 2.0 * math.pi * hz / rate
    coeff = 2.0 * math.cos(w)
    s1 = s2 = 0.0
    total = 0.0
    for i, v in enumerate(x):
        h = 0.5 - 0.5 * math.cos(2.0 * math.pi * i / (n - 1))
        total += h
        s0 = v * h + coeff * s1 - s2
        s2, s1 = s1, s0
    re = s1 - s2 * math.cos(w)
    im = s2 * math.sin(w)
    return 2.0 * math.sqrt(re * re + im * im) / total


def tones(path, channel, start, freqs):
    rate, channels = read_wav(path)
    x = channels[channel][int(start * rate):]
    for hz in freqs:
        print("%.9g" % amplitude(x, rate, hz))


def sweep(path, hz, start):
    rate, channels = read_wav(path)
    x = channels[0][int(start * rate):]
    hop = 64
    w = 2.0 * math.pi * hz / rate
    phases = []
    for at in range(0, len(x) - hop, hop):
        re = im = 0.0
        for i in range(hop):
            k = at + i
            re += x[k] * math.cos(w * k)
            im -= x[k] * math.sin(w * k)
        phases.append(math.atan2(im, re))
    unwrapped = [phases[0]]
    for p in phases[1:]:
        d = p - unwrapped[-1]
        d -= 2.0 * math.pi * round(d / (2.0 * math.pi))
        unwrapped.append(unwrapped[-1] + d)
    # The sweep's turning points at its longest delay (the curve's troughs),
    # each refined by a parabola; the period is their mean spacing.
    low, high = min(unwrapped), max(unwrapped)
    limit = low + 0.15 * (high - low)
    troughs = []
    i = 1
    while i < len(unwrapped) - 1:
        if unwrapped[i] <= limit:
            j = i
            while j + 1 < len(unwrapped) and unwrapped[j + 1] <= limit:
                j += 1
            k = min(range(i, j + 1), key=lambda m: unwrapped[m])
            at = float(k)
            if 0 < k < len(unwrapped) - 1:
                a, b, c = unwrapped[k - 1], unwrapped[k], unwrapped[k + 1]
                if a - 2.0 * b + c != 0.0:
                    at += 0.5 * (a - c) / (a - 2.0 * b + c)
            troughs.append(at)
            i = j + 1
        i += 1
    if len(troughs) < 2:
        raise SystemExit("no sweep")
    lag = (troughs[-1] - troughs[0]) / (len(troughs) - 1)
    print("%.9g" % (lag * hop / rate))


def decay(path, start, end):
    rate, channels = read_wav(path)
    x = channels[0]
    window = int(0.01 * rate)
    points = []
    for at in range(int(start * rate), int(end * rate) - window, window):
        rms = math.sqrt(sum(v * v for v in x[at:at + window]) / window)
        if rms > 0.0:
            points.append((at / rate, 20.0 * math.log10(rms)))
    n = len(points)
    mt = sum(t for t, _ in points) / n
    md = sum(d for _, d in points) / n
    slope = sum((t - mt) * (d - md) for t, d in points) / sum((t - mt) ** 2 for t, _ in points)
    print("%.9g" % slope)


def peak(path, start):
    rate, channels = read_wav(path)
    first = int(start * rate)
    print("%.9g" % max(abs(v) for c in channels[:2] for v in c[first:]))


def lag(path, hz, db, start, longest):
    # The delay (in samples, 0 .. longest) at which channel 0 correlates best with the input sine.
    rate, channels = read_wav(path)
    x = channels[0]
    g = 10.0 ** (db / 20.0)
    first = int(start * rate)
    best, best_lag = None, 0
    for d in range(0, longest + 1):
        c = 0.0
        for k in range(first, len(x)):
            c += x[k] * g * math.sin(2.0 * math.pi * hz * (k - d) / rate)
        if best is None or c > best:
            best, best_lag = c, d
    print("%d" % best_lag)


def level(path, start, end):
    rate, channels = read_wav(path)
    values = [v for c in channels[:2] for v in c[int(start * rate):int(end * rate)]]
    rms = math.sqrt(sum(v * v for v in values) / max(1, len(values)))
    print("%.9g" % (20.0 * math.log10(rms) if rms > 0.0 else -400.0))


def diff(path, other, start):
    rate, a = read_wav(path)
    _, b = read_wav(other)
    first = int(start * rate)
    print("%.9g" % max(abs(x - y) for c, d in zip(a[:2], b[:2]) for x, y in zip(c[first:], d[first:])))


def centre(path, start, end):
    rate, channels = read_wav(path)
    x = [a + b for a, b in zip(channels[0][int(start * rate):int(end * rate)],
                               channels[1][int(start * rate):int(end * rate)])]

    def magnitude(u):
        w = 2.0 * math.pi * math.exp(u) / rate
        c = 2.0 * math.cos(w)
        s1 = s2 = 0.0
        for v in x:
            s1, s2 = v + c * s1 - s2, s1
        return math.hypot(s1 - s2 * math.cos(w), s2 * math.sin(w))

    lo, hi = math.log(40.0), math.log(min(16000.0, 0.45 * rate))
    steps = 60
    grid = [lo + (hi - lo) * i / steps for i in range(steps + 1)]
    best = max(grid, key=magnitude)
    a, b = best - (hi - lo) / steps, best + (hi - lo) / steps
    g = (math.sqrt(5.0) - 1.0) / 2.0
    for _ in range(25):
        c1, c2 = b - g * (b - a), a + g * (b - a)
        if magnitude(c1) > magnitude(c2):
            b = c2
        else:
            a = c1
    print("%.6g" % math.exp(0.5 * (a + b)))


def main(argv):
    if len(argv) >= 6 and argv[1] == "dry":
        dry(argv[2], float(argv[3]), float(argv[4]), float(argv[5]))
    elif len(argv) >= 6 and argv[1] == "tones":
        tones(argv[2], int(argv[3]), float(argv[4]), [float(v) for v in argv[5:]])
    elif len(argv) == 5 and argv[1] == "sweep":
        sweep(argv[2], float(argv[3]), float(argv[4]))
    elif len(argv) == 4 and argv[1] == "peak":
        peak(argv[2], float(argv[3]))
    elif len(argv) == 7 and argv[1] == "lag":
        lag(argv[2], float(argv[3]), float(argv[4]), float(argv[5]), int(argv[6]))
    elif len(argv) == 5 and argv[1] == "level":
        level(argv[2], float(argv[3]), float(argv[4]))
    elif len(argv) == 5 and argv[1] == "diff":
        diff(argv[2], argv[3], float(argv[4]))
    elif len(argv) == 5 and argv[1] == "centre":
        centre(argv[2], float(argv[3]), float(argv[4]))
    elif len(argv) == 5 and argv[1] == "decay":
        decay(argv[2], float(argv[3]), float(argv[4]))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
