#!/usr/bin/env python3
"""The largest sample-to-sample step of a WAV file's first channel in a stretch.

steps.py FILE.wav START_SECONDS END_SECONDS: reads 16-bit or 32-bit float PCM
and prints the largest |x[n] - x[n-1]| for n in the stretch, in dBFS (-200
for silence).
"""
import math
import sys

import wavread


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    samples, rate = wavread.first_channel(sys.argv[1])
    start = max(1, int(float(sys.argv[2]) * rate))
    end = min(len(samples), int(float(sys.argv[3]) * rate))
    step = max((abs(samples[n] - samples[n - 1]) for n in range(start, end)), default=0.0)
    print("%.3f" % (20.0 * math.log10(step) if step > 1e-10 else -200.0))


if __name__ == "__main__":
    main()
