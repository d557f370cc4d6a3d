#!/usr/bin/env python3
"""The largest |sample| (or the RMS) of a WAV file's first channel in a stretch.

peakof.py FILE.wav START_SECONDS END_SECONDS [rms]: reads 16-bit or 32-bit
float PCM and prints the peak, or with "rms" the root mean square, as a
plain number.
"""
import math
import sys

import wavread


def main():
    if len(sys.argv) not in (4, 5):
        raise SystemExit(__doc__)
    samples, rate = wavread.first_channel(sys.argv[1])
    start = int(float(sys.argv[2]) * rate)
    end = min(len(samples), int(float(sys.argv[3]) * rate))
    stretch = samples[start:end]
    if len(sys.argv) == 5 and sys.argv[4] == "rms":
        print("%.8f" % (math.sqrt(sum(v * v for v in stretch) / len(stretch)) if stretch else 0.0))
    else:
        print("%.6f" % max((abs(v) for v in stretch), default=0.0))


if __name__ == "__main__":
    main()
