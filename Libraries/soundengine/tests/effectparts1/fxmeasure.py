#!/usr/bin/env python3
"""Measurements of stereo WAV files that the effect part tests render.

fxmeasure.py dips FILE LEVEL      frames where the left channel falls below LEVEL
fxmeasure.py onsets FILE LEVEL [CHANNEL]
                                  first frames of the runs where |left| (or channel
                                  CHANNEL: 0, 1 or "sum" of both) exceeds LEVEL (runs
                                  closer than 64 frames count as one)
fxmeasure.py diff A B [START]     the largest difference of the two files' samples
                                  (from frame START on)
fxmeasure.py anticorr FILE PERIOD per cycle of PERIOD frames, the L/R correlation
                                  of the samples less their cycle mean (the largest)
Each prints one JSON object; every form also counts samples that are NaN or
infinite ("nonFinite"). Reads 16-bit PCM and 32-bit float files.
"""
import json
import math
import sys

import wavread

# 32-bit float and 16-bit PCM.
FORMATS = ((3, 32), (1, 16))


def non_finite(channels):
    return sum(1 for ch in channels for v in ch if not math.isfinite(v))


def main(argv):
    mode = argv[1]
    channels, rate = wavread.channels(argv[2], FORMATS)
    left = channels[0]
    result = {"rate": rate, "frames": len(left), "nonFinite": non_finite(channels)}
    if mode == "dips":
        level = float(argv[3])
        result["frames"] = [i for i in range(1, len(left)) if left[i] < level <= left[i - 1]]
    elif mode == "onsets":
        level = float(argv[3])
        which = argv[4] if len(argv) > 4 else "0"
        signal = [abs(a) + abs(b) for a, b in zip(channels[0], channels[1])] if which == "sum" else channels[int(which)]
        onsets, last = [], -1000
        for i, v in enumerate(signal):
            if math.isfinite(v) and abs(v) > level:
                if i - last > 64:
                    onsets.append(i)
                last = i
        result["frames"] = onsets
    elif mode == "diff":
        other, _ = wavread.channels(argv[3], FORMATS)
        start = int(argv[4]) if len(argv) > 4 else 0
        worst = 0.0
        if len(other) != len(channels) or any(len(a) != len(b) for a, b in zip(channels, other)):
            worst = float("inf")
        else:
            for a, b in zip(channels, other):
                for x, y in zip(a[start:], b[start:]):
                    worst = max(worst, abs(x - y)) if math.isfinite(x - y) else float("inf")
        result["maxDiff"] = worst if math.isfinite(worst) else "inf"
    elif mode == "anticorr":
        period = int(argv[3])
        right = channels[1]
        worst = -2.0
        for start in range(period, len(left) - period + 1, period):
            a, b = left[start:start + period], right[start:start + period]
            ma, mb = sum(a) / period, sum(b) / period
            sab = sum((x - ma) * (y - mb) for x, y in zip(a, b))
            saa = sum((x - ma) ** 2 for x in a)
            sbb = sum((y - mb) ** 2 for y in b)
            if saa > 0 and sbb > 0:
                worst = max(worst, sab / math.sqrt(saa * sbb))
        result["maxCorrelation"] = worst
    else:
        raise SystemExit("unknown mode " + mode)
    json.dump(result, sys.stdout)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main(sys.argv)
