"""Checks the echo times of a delay's output WAV.

  taptimes.py OUT.wav CHANNEL THRESHOLD T1 [T2 ...]
      finds the onsets of CHANNEL (the first sample above THRESHOLD in
      magnitude after at least 10 ms below it) and prints the largest
      difference in seconds from the expected times T1 .. (1e9 when the
      number of onsets differs); with no times given, the number of onsets
"""
import sys

from wavread import channels


def main():
    data, rate = channels(sys.argv[1])
    x = data[int(sys.argv[2])]
    threshold = float(sys.argv[3])
    expected = [float(t) for t in sys.argv[4:]]
    quiet = int(rate * 0.01)
    onsets, last = [], -quiet
    for i, s in enumerate(x):
        if abs(s) > threshold:
            if i - last >= quiet:
                onsets.append(i / rate)
            last = i
    if not expected:
        print(len(onsets))
        return
    if len(onsets) != len(expected):
        print(1e9)
        return
    print("%.9g" % max(abs(a - b) for a, b in zip(onsets, expected)))


main()
