#!/usr/bin/env python3
"""The largest |sample| (or the RMS) of a WAV file's first channel in a stretch.

peakof.py FILE.wav START_SECONDS END_SECONDS [rms]: reads 16-bit or 32-bit
float PCM and prints the peak, or with "rms" the root mean square, as a
plain number.
"""
import math
import struct
import sys


def read_first_channel(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise SystemExit("not a WAV file")
    pos, fmt = 12, None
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
            kind = "<f" if code == 3 else "<h"
            scale = 1.0 if code == 3 else 1.0 / 32768.0
            return [struct.unpack(kind, body[i * frame:i * frame + width])[0] * scale
                    for i in range(len(body) // frame)], rate
        pos += 8 + size + (size & 1)
    raise SystemExit("no fmt or data chunk")


def main():
    if len(sys.argv) not in (4, 5):
        raise SystemExit(__doc__)
    samples, rate = read_first_channel(sys.argv[1])
    start = int(float(sys.argv[2]) * rate)
    end = min(len(samples), int(float(sys.argv[3]) * rate))
    stretch = samples[start:end]
    if len(sys.argv) == 5 and sys.argv[4] == "rms":
        print("%.8f" % (math.sqrt(sum(v * v for v in stretch) / len(stretch)) if stretch else 0.0))
    else:
        print("%.6f" % max((abs(v) for v in stretch), default=0.0))


if __name__ == "__main__":
    main()
