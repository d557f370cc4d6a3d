"""Writes a loop of clicks, or finds where the clicks of a rendered file start.

clickloop.py write OUT.wav BEATS BPM   a mono 16-bit loop with a decaying 1 kHz click on each beat
clickloop.py onsets IN.wav T...        for each time T (seconds) the first frame at or after it whose
                                       left sample passes 0.05, as seconds, one a line
"""
import math
import struct
import sys
import wave

RATE = 44100


def write(path, beats, bpm):
    beat = int(round(RATE * 60.0 / bpm))
    frames = [0] * (beats * beat)
    for b in range(beats):
        for i in range(2000):
            v = 0.8 * math.exp(-i / 300.0) * math.sin(2.0 * math.pi * 1000.0 * i / RATE)
            frames[b * beat + i] = int(v * 32767)
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(struct.pack("<%dh" % len(frames), *frames))


def left_channel(path):
    with open(path, "rb") as f:
        data = f.read()
    at = data.index(b"data") + 8
    count = (len(data) - at) // 8
    return struct.unpack_from("<%df" % (2 * count), data, at)[0::2]


def onsets(path, times):
    left = left_channel(path)
    for t in times:
        start = int(float(t) * RATE)
        found = next((i for i in range(start, len(left)) if abs(left[i]) > 0.05), -1)
        print(found / RATE if found >= 0 else -1)


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2], int(sys.argv[3]), float(sys.argv[4]))
    else:
        onsets(sys.argv[2], sys.argv[3:])
