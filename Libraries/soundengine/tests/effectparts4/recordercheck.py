#!/usr/bin/env python3
"""The audio recorder through enginetool part, its saved take read back.

recordercheck.py ENGINETOOL FOLDER
    records a -6 dB 440 Hz sine at 120 BPM, asks for Pause 0.1 s before the
    bar line at 4 s and saves at 4.5 s with a data event (the path as text,
    with its closing zero); then the same run saving with an unterminated path
    (hex bytes, no zero) and into a folder that is a file. Prints one JSON
    object: the tool's answers, the take's format, frame count, 'acid' chunk
    fields and largest difference from the sine, and what soxi reports.
"""
import json
import math
import os
import struct
import subprocess
import sys


def chunks(path):
    with open(path, "rb") as f:
        data = f.read()
    result = {"riffOk": data[:4] == b"RIFF" and data[8:12] == b"WAVE"
              and struct.unpack("<I", data[4:8])[0] == len(data) - 8}
    pos = 12
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        result[tag.decode("latin-1")] = data[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)
    return result


def run(tool, folder, events, name):
    path = os.path.join(folder, name + ".txt")
    with open(path, "w") as f:
        f.write(events)
    out = subprocess.run([tool, "part", "AudioRecorder", "--tempo", "120", "--seconds", "5", "--in",
                          "sine:440:-6", "--events", path, "--json"], capture_output=True, check=False)
    if out.returncode != 0:
        return {"exit": out.returncode}
    return json.loads(out.stdout)


def take_facts(path):
    c = chunks(path)
    fmt, data, acid = c.get("fmt "), c.get("data", b""), c.get("acid", b"")
    code, channels, rate, _, _, bits = struct.unpack("<HHIIHH", fmt[:16])
    frames = len(data) // (channels * bits // 8)
    amp = 10 ** (-6 / 20)
    worst = 0.0
    for k in range(0, frames, 7):
        for ch in range(channels):
            at = 3 * (k * channels + ch)
            v = int.from_bytes(data[at:at + 3], "little", signed=True) / 8388608.0
            worst = max(worst, abs(v - amp * math.sin(2 * math.pi * 440 * k / rate)))
    facts = {"riffOk": c["riffOk"], "format": code, "channels": channels, "rate": rate, "bits": bits,
             "frames": frames, "acidLength": len(acid), "worst": worst}
    if len(acid) == 24:
        flags, root, _, _, beats, den, num, tempo = struct.unpack("<IHHfIHHf", acid)
        facts.update({"acidFlags": flags, "acidRoot": root, "acidBeats": beats, "meter": [num, den],
                      "tempo": tempo})
    soxi = {}
    for key, flag in (("channels", "-c"), ("rate", "-r"), ("bits", "-b"), ("frames", "-s")):
        out = subprocess.run(["soxi", flag, path], capture_output=True, text=True, check=False)
        soxi[key] = int(out.stdout.strip()) if out.returncode == 0 else None
    facts["soxi"] = soxi
    return facts


def main(argv):
    tool, folder = argv[1], argv[2]
    take = os.path.join(folder, "take.wav")
    result = {"run": run(tool, folder, "at 3.9 param Mode 0.5\nat 4.5 data 8 text:%s\n" % take, "save")}
    result["take"] = take_facts(take) if os.path.exists(take) else None
    cut = os.path.join(folder, "cut.wav")
    hex_path = cut.encode().hex()
    result["unterminated"] = run(tool, folder, "at 4.5 data 8 %s\n" % hex_path, "cut").get("dataAccepted")
    result["unterminatedExists"] = os.path.exists(cut)
    plain = os.path.join(folder, "plain")
    open(plain, "w").close()
    result["intoFile"] = run(tool, folder, "at 4.5 data 8 text:%s/take.wav\n" % plain, "file").get("dataAccepted")
    result["leftovers"] = sorted(n for n in os.listdir(folder) if n.endswith(".partial"))
    print(json.dumps(result))


if __name__ == "__main__":
    main(sys.argv)
