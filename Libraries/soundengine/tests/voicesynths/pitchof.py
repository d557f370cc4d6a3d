#!/usr/bin/env python3
"""The strongest frequency of a WAV file's first channel between LOW and HIGH Hz.

pitchof.py FILE.wav LOW HIGH [START_SECONDS [SECONDS]]: a Goertzel scan in
1 Hz steps, then in 0.02 Hz steps around the best, over a Hann-windowed
stretch of the file (16-bit, 24-bit or 32-bit float PCM). Prints the
frequency in Hz.
"""
import math
import sys

import wavread


def power(x, hz, rate):
    coeff = 2.0 * math.cos(2.0 * math.pi * hz / rate)
    s1 = s2 = 0.0
    for v in x:
        s0 = v + coeff * s1 - s2
        s2, s1 = s1, s0
    return s1 * s1 + s2 * s2 - coeff * s1 * s2


def main():
    path, low, high = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
    start = float(sys.argv[4]) if len(sys.argv) > 4 else 0.1
    seconds = float(sys.argv[5]) if len(sys.argv) > 5 else 0.5
    samples, rate = wavread.first_channel(path)
    x = samples[int(start * rate):int((start + seconds) * rate)]
    n = len(x)
    x = [v * (0.5 - 0.5 * math.cos(2.0 * math.pi * i / n)) for i, v in enumerate(x)]
    best = max((power(x, low + k, rate), low + k) for k in range(int(high - low) + 1))[1]
    fine = max((power(x, best - 1.0 + 0.02 * k, rate), best - 1.0 + 0.02 * k) for k in range(101))[1]
    print("%.3f" % fine)


if __name__ == "__main__":
    main()
