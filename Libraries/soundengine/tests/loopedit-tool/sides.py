#!/usr/bin/env python3
"""Measures a stereo WAV written by enginetool part.

sides FILE START END [START END...]: per window (seconds), "L R", the RMS
of each channel.
tone OUT SECONDS HZ: writes a mono 16-bit 44.1 kHz tone at -10 dBFS.
step FILE START END: the largest second difference of the left channel in
the window, in dBFS (a step in the signal shows there; a smooth tone stays
far below).
onset FILE THRESHOLD: the first time (seconds) either channel's magnitude
passes THRESHOLD, or -1 when it never does.
peak FILE START END: the largest magnitude of either channel in the window,
in dBFS (-300 for digital silence).
"""
import math
import struct
import sys

import wavread


def window(samples, rate, start, end):
    return samples[int(float(start) * rate):int(float(end) * rate)]


def rms(values):
    return math.sqrt(sum(v * v for v in values) / max(1, len(values)))


def write_tone(path, seconds, hz):
    rate = 44100
    frames = int(float(seconds) * rate)
    data = b"".join(struct.pack("<h", int(0.3 * 32767 * math.sin(2 * math.pi * float(hz) * i / rate)))
                    for i in range(frames))
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt ")
        f.write(struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16))
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def main():
    command, path = sys.argv[1], sys.argv[2]
    if command == "tone":
        write_tone(path, sys.argv[3], sys.argv[4])
        return
    chans, rate = wavread.channels(path)
    left, right = chans[0], chans[1]
    if command == "sides":
        times = sys.argv[3:]
        for i in range(0, len(times), 2):
            l = rms(window(left, rate, times[i], times[i + 1]))
            r = rms(window(right, rate, times[i], times[i + 1]))
            print("%.6f %.6f" % (l, r))
    elif command == "step":
        x = window(left, rate, sys.argv[3], sys.argv[4])
        largest = max((abs(x[i] - 2 * x[i - 1] + x[i - 2]) for i in range(2, len(x))), default=0.0)
        print("%.2f" % (20.0 * math.log10(largest) if largest > 0 else -300.0))
    elif command == "onset":
        threshold = float(sys.argv[3])
        first = next((i for i in range(len(left)) if max(abs(left[i]), abs(right[i])) > threshold), None)
        print("%.6f" % (first / rate if first is not None else -1.0))
    elif command == "peak":
        largest = max((max(abs(l), abs(r)) for l, r in zip(window(left, rate, sys.argv[3], sys.argv[4]),
                                                          window(right, rate, sys.argv[3], sys.argv[4]))),
                      default=0.0)
        print("%.2f" % (20.0 * math.log10(largest) if largest > 0 else -300.0))
    else:
        raise SystemExit("unknown command " + command)


if __name__ == "__main__":
    main()
