#!/usr/bin/env python3
"""Measurements of stereo WAV files that the utility part tests render.

utilitymeasure.py onsets OUT
    the clicks of the left channel: the first frame of each burst that
    follows at least 1000 frames of silence (|x| below 1e-6), with its
    magnitude and the sign changes in its first 1000 frames
utilitymeasure.py pitch OUT START
    the frequency of the left channel from frame START on: the rising zero
    crossings, interpolated, their count less one over the time between
    the first and the last; and the peak
Each prints one JSON object; every form also counts samples that are NaN or
infinite ("nonFinite"). Reads 16-bit PCM and 32-bit float files.
"""
import json
import math
import sys

import wavread

FORMATS = ((3, 32), (1, 16))


def non_finite(channels):
    return sum(1 for ch in channels for v in ch if not math.isfinite(v))


def onsets(left):
    found, quiet = [], 1000
    for i, v in enumerate(left):
        if abs(v) < 1e-6:
            quiet += 1
            continue
        if quiet >= 1000:
            burst = left[i:i + 1000]
            flips = sum(1 for a, b in zip(burst, burst[1:]) if (a < 0) != (b < 0) and a != 0 and b != 0)
            found.append({"frame": i, "magnitude": abs(v), "flips": flips})
        quiet = 0
    return found


def pitch(left, rate, start):
    crossings = []
    for i in range(max(start, 1), len(left)):
        a, b = left[i - 1], left[i]
        if a <= 0 < b:
            crossings.append(i - 1 + a / (a - b))
    if len(crossings) < 2:
        return 0.0
    return (len(crossings) - 1) * rate / (crossings[-1] - crossings[0])


def main(argv):
    mode = argv[1]
    out, rate = wavread.channels(argv[2], FORMATS)
    result = {"nonFinite": non_finite(out), "rate": rate}
    if mode == "onsets":
        result["onsets"] = onsets(out[0])
    elif mode == "pitch":
        start = int(argv[3])
        result["hz"] = pitch(out[0], rate, start)
        result["peak"] = max(abs(v) for v in out[0][start:])
    else:
        raise SystemExit("unknown mode " + mode)
    print(json.dumps(result))


if __name__ == "__main__":
    main(sys.argv)
