#!/usr/bin/env python3
"""The strongest frequency of a WAV file's first channel between LOW and HIGH Hz.

pitchof.py FILE.wav LOW HIGH [START_SECONDS [SECONDS]]: a Goertzel scan in
1 Hz steps, then in 0.02 Hz steps around the best, over a Hann-windowed
stretch of the file (16-bit, 24-bit or 32-bit float PCM). Prints the
frequency in Hz.
"""
import math
import struct
import sys


def read_first_channel(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise SystemExit("not a WAV file")
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            code, channels, rate = struct.unpack("<HHI", body[:8])
            bits = struct.unpack("<H", body[14:16])[0]
            if code == 0xFFFE:
                code = struct.unpack("<H", body[24:26])[0]
            fmt = (code, channels, rate, bits)
        elif tag == b"data" and fmt:
            code, channels, rate, bits = fmt
            width = bits // 8
            frame = width * channels
            frames = len(body) // frame
            samples = []
            for i in range(frames):
                chunk = body[i * frame:i * frame + width]
                if code == 3:
                    samples.append(struct.unpack("<f", chunk)[0])
                elif width == 2:
                    samples.append(struct.unpack("<h", chunk)[0] / 32768.0)
                else:
                    samples.append(int.from_bytes(chunk, "little", signed=True) / 8388608.0)
        pos += 8 + size + (size & 1)
    if fmt is None or samples is None:
        raise SystemExit("no fmt or data chunk")
    return samples, fmt[2]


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
    samples, rate = read_first_channel(path)
    x = samples[int(start * rate):int((start + seconds) * rate)]
    n = len(x)
    x = [v * (0.5 - 0.5 * math.cos(2.0 * math.pi * i / n)) for i, v in enumerate(x)]
    best = max((power(x, low + k, rate), low + k) for k in range(int(high - low) + 1))[1]
    fine = max((power(x, best - 1.0 + 0.02 * k, rate), best - 1.0 + 0.02 * k) for k in range(101))[1]
    print("%.3f" % fine)


if __name__ == "__main__":
    main()
