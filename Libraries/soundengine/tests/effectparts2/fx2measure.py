#!/usr/bin/env python3
"""Measurements of stereo WAV files that the effect part II tests render.

fx2measure.py plateaus OUT IN TOL MINLEN
    the runs of at least MINLEN frames where the left output over the left
    input stays within TOL of 1 (frames where |input| is below 1e-3 end a
    run): their first frames and the largest gain error inside them
fx2measure.py reference OUT IN START
    the largest difference of the output (both channels, from frame START on)
    from the input run through the one-pole high-pass s += (x - s) c,
    y = x - s with c = 100 / R (about 16 Hz), in double precision
fx2measure.py rectified OUT IN START
    as reference, with the input full-wave rectified (2 |x|) before the high-pass
fx2measure.py channels OUT [START]
    the largest difference of the left and right samples (from frame START
    on), and the peak
fx2measure.py left OUT IN [START]
    the largest difference of the output's left channel from the input's
    (from frame START on), and of the right channel ("maxDiffRight")
fx2measure.py share HALF FULL IN START
    the dry share of a half-mixed output HALF beside the fully wet FULL of
    the same input: the least-squares gain of HALF - 0.75 FULL on IN (left
    channel, from frame START on)
fx2measure.py rms OUT START END
    the RMS of each channel over frames START to END - 1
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


def main(argv):
    mode = argv[1]
    out, rate = wavread.channels(argv[2], FORMATS)
    result = {"rate": rate, "frames": len(out[0]), "nonFinite": non_finite(out)}
    if mode == "plateaus":
        inp, _ = wavread.channels(argv[3], FORMATS)
        tol, minlen = float(argv[4]), int(argv[5])
        starts, worst, run_start, run_worst = [], 0.0, None, 0.0
        for i, (y, x) in enumerate(zip(out[0], inp[0])):
            inside = abs(x) >= 1e-3 and math.isfinite(y) and abs(y / x - 1.0) < tol
            if inside:
                if run_start is None:
                    run_start, run_worst = i, 0.0
                run_worst = max(run_worst, abs(y / x - 1.0))
            if not inside or i == len(out[0]) - 1:
                if run_start is not None and i - run_start >= minlen:
                    starts.append(run_start)
                    worst = max(worst, run_worst)
                run_start = None
        result["starts"] = starts
        result["worst"] = worst
    elif mode in ("reference", "rectified"):
        inp, _ = wavread.channels(argv[3], FORMATS)
        if mode == "rectified":
            inp = [[2.0 * abs(x) for x in ch] for ch in inp]
        c = 100.0 / rate
        start = int(argv[4])
        worst = 0.0
        for y_ch, x_ch in zip(out, inp):
            s = 0.0
            for i, (y, x) in enumerate(zip(y_ch, x_ch)):
                s += (x - s) * c
                if i >= start:
                    worst = max(worst, abs(y - (x - s))) if math.isfinite(y) else float("inf")
        result["maxDiff"] = worst if math.isfinite(worst) else "inf"
    elif mode == "channels":
        start = int(argv[3]) if len(argv) > 3 else 0
        diffs = [abs(a - b) for a, b in zip(out[0][start:], out[1][start:])]
        result["maxDiff"] = max(diffs) if diffs else 0.0
        result["peak"] = max(abs(v) for ch in out for v in ch)
    elif mode == "left":
        inp, _ = wavread.channels(argv[3], FORMATS)
        start = int(argv[4]) if len(argv) > 4 else 0
        diffs = [abs(a - b) for a, b in zip(out[0][start:], inp[0][start:])]
        result["maxDiff"] = max(diffs) if diffs else 0.0
        diffs = [abs(a - b) for a, b in zip(out[1][start:], inp[1][start:])]
        result["maxDiffRight"] = max(diffs) if diffs else 0.0
    elif mode == "share":
        full, _ = wavread.channels(argv[3], FORMATS)
        inp, _ = wavread.channels(argv[4], FORMATS)
        start = int(argv[5])
        dx = sum((h - 0.75 * f) * x for h, f, x in zip(out[0][start:], full[0][start:], inp[0][start:]))
        xx = sum(x * x for x in inp[0][start:])
        result["share"] = dx / xx if xx > 0 else 0.0
    elif mode == "rms":
        start, end = int(argv[3]), int(argv[4])
        result["rms"] = [math.sqrt(sum(v * v for v in ch[start:end]) / max(1, len(ch[start:end]))) for ch in out]
    else:
        raise SystemExit("unknown mode " + mode)
    print(json.dumps(result))


if __name__ == "__main__":
    main(sys.argv)
