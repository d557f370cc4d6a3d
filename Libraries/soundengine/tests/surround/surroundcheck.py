"""Writes and checks the six-channel WAVs of the surround parts' tool tests.

  surroundcheck.py make OUT.wav RATE SECONDS SEED
      six channels of independent noise (-0.5 .. 0.5) as 32-bit float
  surroundcheck.py pass IN.wav OUT.wav FROM
      the largest difference of every output channel from its input
  surroundcheck.py swap IN.wav OUT.wav FROM
      the largest difference from the input with L and R exchanged
  surroundcheck.py rotate IN.wav OUT.wav FROM
      the largest difference from the image turned one speaker clockwise
      (L out of C, C out of R, R out of Rs, Rs out of Ls, Ls out of L)
  surroundcheck.py downmix IN.wav OUT.wav FROM
      the largest difference from the default fold: L + Ls + 0.501 C +
      0.0999 LFE on the left, R + Rs + the same on the right, the rest silent
  surroundcheck.py tones OUT.wav SECONDS
      how many of the first SECONDS seconds have the tester's tone (250 (k + 1)
      Hz on channel k in second k, nothing in the ninth) as the strongest of
      the eight probe tones on the right channel and no tone elsewhere
  surroundcheck.py tester OUT.wav
      the surround tester's cycle in a six-channel file: second k (below 6)
      must carry a tone peaking near 0.1255 on channel k alone (away from
      the second's edges, where the block steps fall) whose
      strongest of the frequencies 250, 500 .. 2000 Hz is 250(k + 1), and
      seconds 6 to 8 nothing (their channels lie past the six); prints the
      number of seconds that fail
  surroundcheck.py hostin HOST.wav OUT.wav FROM
      the largest difference from the audio input's model at level 0 dB over
      a silent patch: slot s carries the host channel a six-input host maps
      to it (L 0, R 2, Ls 3, Rs 4, C 1, LFE 5) through the one-pole
      high-pass of coefficient 125 / rate
Frames before FROM are not compared (the glide to a new setting).
"""
import math
import random
import struct
import sys

from wavread import channels


def make(path, rate, seconds, seed):
    frames = int(rate * seconds)
    rng = random.Random(seed)
    data = struct.pack("<%df" % (frames * 6), *[rng.uniform(-0.5, 0.5) for _ in range(frames * 6)])
    fmt = struct.pack("<HHIIHH", 3, 6, rate, rate * 24, 24, 32)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def worst(inputs, outputs, source_of, start):
    if len(outputs) != 6:
        raise SystemExit("expected six output channels, got %d" % len(outputs))
    diff = 0.0
    for out_channel, in_channel in enumerate(source_of):
        a, b = outputs[out_channel], inputs[in_channel]
        for i in range(start, min(len(a), len(b))):
            diff = max(diff, abs(a[i] - b[i]))
    return diff


def power(x, start, count, hz, rate):
    re = im = 0.0
    w = 2 * math.pi * hz / rate
    for i in range(start, start + count):
        re += x[i] * math.cos(w * i)
        im += x[i] * math.sin(w * i)
    return (re * re + im * im) / (count * count)


def tones(path, seconds):
    outputs, rate = channels(path)
    good = 0
    for second in range(seconds):
        start, count = second * rate + rate // 4, rate // 10
        sounding = second % 9
        ok = True
        for c in range(len(outputs)):
            powers = [power(outputs[c], start, count, 250.0 * (k + 1), rate) for k in range(8)]
            loudest = max(range(8), key=lambda k: powers[k])
            if c == sounding:
                ok = ok and loudest == c and powers[c] > 1e-4
            else:
                ok = ok and max(powers) < 1e-8
        good += ok
    return good
def goertzel(x, rate, hz):
    coeff = 2.0 * math.cos(2.0 * math.pi * hz / rate)
    s1 = s2 = 0.0
    for v in x:
        s1, s2 = v + coeff * s1 - s2, s1
    return math.sqrt(max(s1 * s1 + s2 * s2 - coeff * s1 * s2, 0.0)) / len(x)


def tester(path):
    outputs, rate = channels(path)
    if len(outputs) != 6:
        raise SystemExit("expected six output channels, got %d" % len(outputs))
    faults = 0
    for second in range(9):
        # Steps change at block boundaries: the frames near a second's
        # edges may belong to the neighbouring step.
        start, end = second * rate, (second + 1) * rate
        inner = slice(start + 4096, end - 4096)
        peaks = [max((abs(v) for v in ch[inner]), default=0.0) for ch in outputs]
        for channel in range(6):
            loud = abs(peaks[channel] - 0.1255) < 0.002
            if (channel == second) != loud and not (channel != second and peaks[channel] == 0.0):
                faults += 1
                print("second %d channel %d peak %.5f" % (second, channel, peaks[channel]), file=sys.stderr)
        if second < 6:
            # A quarter second from the middle of the step: clear of its edges.
            window = outputs[second][start + rate // 4:start + rate // 2]
            strongest = max(range(1, 9), key=lambda k: goertzel(window, rate, 250.0 * k))
            if strongest != second + 1:
                faults += 1
                print("second %d: strongest %d Hz" % (second, 250 * strongest), file=sys.stderr)
    print(faults)


def main():
    mode = sys.argv[1]
    if mode == "tester":
        tester(sys.argv[2])
        return
    if mode == "make":
        make(sys.argv[2], int(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5]))
        print(0)
        return
    if mode == "tones":
        print(tones(sys.argv[2], int(sys.argv[3])))
        return
    inputs, _ = channels(sys.argv[2])
    outputs, _ = channels(sys.argv[3])
    start = int(sys.argv[4])
    if mode == "hostin":
        k = 125.0 / 44100.0
        model = []
        for host in [0, 2, 3, 4, 1, 5]:
            state, y = 1e-8, []
            for x in inputs[host][:len(outputs[0])]:
                m = x + 1e-8
                state += (m - state) * k
                y.append(m - state)
            model.append(y)
        print("%.9g" % worst(model, outputs, [0, 1, 2, 3, 4, 5], start))
        return
    if mode == "downmix":
        c, e = 0.708 * 0.708, 0.316 * 0.316
        n = min(len(inputs[0]), len(outputs[0]))
        fold = [[inputs[0][i] + inputs[2][i] + c * inputs[4][i] + e * inputs[5][i] for i in range(n)],
                [inputs[1][i] + inputs[3][i] + c * inputs[4][i] + e * inputs[5][i] for i in range(n)]]
        fold += [[0.0] * n for _ in range(4)]
        print("%.9g" % worst(fold, outputs, [0, 1, 2, 3, 4, 5], start))
        return
    # Buffers: 0 L, 1 R, 2 Ls, 3 Rs, 4 C, 5 LFE; the input each output carries.
    source_of = {"pass": [0, 1, 2, 3, 4, 5], "rotate": [2, 4, 3, 1, 0, 5], "swap": [1, 0, 2, 3, 4, 5]}[mode]
    print("%.9g" % worst(inputs, outputs, source_of, start))


main()
