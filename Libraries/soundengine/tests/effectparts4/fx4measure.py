#!/usr/bin/env python3
"""Measurements of stereo WAV files that the effect part IV tests render.

fx4measure.py diff OUT IN [START]
    the largest difference of the output from the input (both channels, from
    frame START on) and whether every sample is bit-identical ("identical")
fx4measure.py peak OUT [START]
    the largest magnitude of each channel (from frame START on)
fx4measure.py lag OUT MAXLAG [FRAMES [START]]
    the lag (0 .. MAXLAG frames) at which the right output best matches the
    left one delayed (the cross-correlation peak, over FRAMES frames of the
    left from frame START on), and its normalised value
Each prints one JSON object; every form also counts samples that are NaN or
infinite ("nonFinite"). Reads 16-bit PCM and 32-bit float files. Any other
mode (rms, channels, ...) is fx2measure.py's, which sits beside this one.
"""
import json
import math
import sys

import wavread

FORMATS = ((3, 32), (1, 16))


def non_finite(channels):
    return sum(1 for ch in channels for v in ch if not math.isfinite(v))


def main(argv):
    mode = argv[1]
    if mode not in ("diff", "peak", "lag"):
        import fx2measure

        fx2measure.main(argv)
        return
    out, rate = wavread.channels(argv[2], FORMATS)
    result = {"rate": rate, "frames": len(out[0]), "nonFinite": non_finite(out)}
    if mode == "diff":
        inp, _ = wavread.channels(argv[3], FORMATS)
        start = int(argv[4]) if len(argv) > 4 else 0
        worst, identical = 0.0, True
        for y_ch, x_ch in zip(out, inp):
            for y, x in zip(y_ch[start:], x_ch[start:]):
                if y != x:
                    identical = False
                    worst = max(worst, abs(y - x)) if math.isfinite(y) else float("inf")
        result["maxDiff"] = worst if math.isfinite(worst) else "inf"
        result["identical"] = identical
    elif mode == "peak":
        start = int(argv[3]) if len(argv) > 3 else 0
        result["peak"] = [max((abs(v) for v in ch[start:]), default=0.0) for ch in out]
    elif mode == "lag":
        maxlag = int(argv[3])
        start = int(argv[5]) if len(argv) > 5 else 0
        left, right = out[0][start:], out[1][start:]
        n = min(len(left) - maxlag, int(argv[4]) if len(argv) > 4 else len(left))
        best, best_lag = -2.0, 0
        xx = sum(v * v for v in left[:n])
        for lag in range(0, maxlag + 1):
            xy = sum(a * b for a, b in zip(left[:n], right[lag:lag + n]))
            yy = sum(v * v for v in right[lag:lag + n])
            c = xy / math.sqrt(xx * yy) if xx > 0 and yy > 0 else 0.0
            if c > best:
                best, best_lag = c, lag
        result["lag"] = best_lag
        result["correlation"] = best
    else:
        raise SystemExit("unknown mode " + mode)
    print(json.dumps(result))


if __name__ == "__main__":
    main(sys.argv)
