#!/usr/bin/python3
"""Compares two `analyzetool score DIR --verbose` outputs of one set: what ours reads before and after.

    scorediff.py BEFORE AFTER [--set DIR] [--all]

Each output is the file both streams of a verbose score went to (`> out.txt 2>&1`), with or without
the peers. The truth of a file is the consensus line of either output (where the peers ran) or the
truth its line ends with (the `bpm` of truth.json, as `--no-peers` judges); a file with neither is
not judged. The recording of a file is that of DIR/truth.json with --set, else its name without
the -mN of a quieter copy; with --set only the files of its truth.json are compared.

Prints, before -> after: the loud copies right (within 4 % of the truth), every copy right, the
misses by their ratio to the truth (x1/2, x3/2, none ...), the recordings whose copies read alike
(tempo within 0.05 BPM and the same key, as the scorer counts them), the readings that moved (more
than 0.05 BPM, or a tempo found or lost), the new nones and the keys that changed; with --all every
moved reading is listed, else the first 40.
"""

import argparse
import json
import os
import re
import sys

TOLERANCE = 0.04
WITHIN = 0.05
RATIOS = (("1", 1.0), ("2", 2.0), ("1/2", 0.5), ("3/2", 1.5), ("2/3", 2.0 / 3.0), ("4/3", 4.0 / 3.0),
          ("3/4", 0.75), ("3", 3.0), ("1/3", 1.0 / 3.0))
FILE_LINE = re.compile(r"^(\S+)\s+ours\s+(\S+) ?(\S*)(.*?)\s+truth ?(\S*)")
CONSENSUS_LINE = re.compile(r"^consensus (\S+) (\S+) ours ")
COPY = re.compile(r"-m(\d+)(\.[a-z0-9]+)$")


def parse(path):
    """{file: (reading or None or "error", key)} and {file: consensus or None} of one output."""
    readings, consensus, truth = {}, {}, {}
    with open(path, errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            m = CONSENSUS_LINE.match(line)
            if m:
                consensus[m.group(1)] = None if m.group(2) == "none" else float(m.group(2))
                continue
            m = FILE_LINE.match(line)
            if not m or " | " not in line and "truth" not in line:
                continue
            value = m.group(2)
            key = m.group(3) if m.group(3) not in ("|", "phase", "truth") else ""
            reading = value if value in ("none", "error") else float(value)
            readings[m.group(1)] = (reading, key)
            try:
                truth[m.group(1)] = float(m.group(5))
            except ValueError:
                pass
    if not readings:
        sys.exit("scorediff.py: %s holds no file lines (score with --verbose, both streams)" % path)
    return readings, consensus, truth


def ratio(reading, tempo):
    if not isinstance(reading, float) or reading <= 0.0:
        return "none" if reading != "error" else "error"
    for name, r in RATIOS:
        if abs(reading - tempo * r) <= TOLERANCE * tempo * r:
            return name
    return "other"


def recordings_of(files, set_dir):
    if set_dir:
        with open(os.path.join(set_dir, "truth.json")) as f:
            entries = json.load(f)
        named = {e["file"]: (e["name"], e.get("quieterBy", 0)) for e in entries}
        return {f: named.get(f, (f, 0)) for f in files}
    out = {}
    for f in files:
        m = COPY.search(f)
        out[f] = (f[:m.start()] + m.group(2), int(m.group(1))) if m else (f, 0)
    return out


def moved(a, b):
    (ra, _), (rb, _) = a, b
    if isinstance(ra, float) and isinstance(rb, float):
        return abs(ra - rb) > WITHIN
    return ra != rb


def fmt(reading):
    return "%.2f" % reading if isinstance(reading, float) else reading


def summary(readings, truths, recording):
    loud = [0, 0]
    every = [0, 0]
    misses = {}
    for f, tempo in truths.items():
        if f not in readings:
            continue
        r = ratio(readings[f][0], tempo)
        every[1] += 1
        every[0] += r == "1"
        if recording[f][1] == 0:
            loud[1] += 1
            loud[0] += r == "1"
        if r != "1":
            misses[r] = misses.get(r, 0) + 1
    groups = {}
    for f, (name, _) in recording.items():
        if f in readings:
            groups.setdefault(name, []).append(readings[f])
    alike = [0, 0]
    for copies in groups.values():
        if len(copies) < 2:
            continue
        alike[1] += 1
        tempi = [r for r, _ in copies if isinstance(r, float)]
        same = all(not moved(c, copies[0]) and c[1] == copies[0][1] for c in copies)
        alike[0] += same and (not tempi or max(tempi) - min(tempi) <= WITHIN + 1e-9)
    return loud, every, misses, alike


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("before")
    p.add_argument("after")
    p.add_argument("--set", default="", help="the set's folder, whose truth.json names each file's recording")
    p.add_argument("--all", action="store_true", help="list every moved reading")
    a = p.parse_args()
    before, consensus_a, truth_a = parse(a.before)
    after, consensus_b, truth_b = parse(a.after)
    files = set(before) & set(after)
    if a.set:
        # Only the files the set holds now: an older output may hold copies since left out.
        with open(os.path.join(a.set, "truth.json")) as f:
            files &= {e["file"] for e in json.load(f)}
    files = sorted(files)
    only = (set(before) ^ set(after))
    truths = {}
    for f in files:
        for source in (consensus_a, consensus_b, truth_a, truth_b):
            if source.get(f) is not None:
                truths[f] = source[f]
                break
    recording = recordings_of(files, a.set)
    sa = summary(before, truths, recording)
    sb = summary(after, truths, recording)

    def pair(x, y):
        return "%d/%d -> %d/%d" % (x[0], x[1], y[0], y[1])

    print("%d files in both (%d in one only), %d with a truth" % (len(files), len(only), len(truths)))
    print("loud right       %s" % pair(sa[0], sb[0]))
    print("every copy right %s" % pair(sa[1], sb[1]))
    print("copies alike     %s" % pair(sa[3], sb[3]))
    kinds = sorted(set(sa[2]) | set(sb[2]), key=lambda k: -(sa[2].get(k, 0) + sb[2].get(k, 0)))
    print("misses by ratio  " + ", ".join("x%s %d -> %d" % (k, sa[2].get(k, 0), sb[2].get(k, 0)) for k in kinds))
    moves = [f for f in files if moved(before[f], after[f])]
    nones = [f for f in moves if after[f][0] == "none"]
    keys = [f for f in files if before[f][1] != after[f][1]]
    better = sum(1 for f in moves if f in truths and ratio(after[f][0], truths[f]) == "1")
    worse = sum(1 for f in moves if f in truths and ratio(before[f][0], truths[f]) == "1")
    print("readings moved   %d (%d to the truth, %d away from it, %d without a truth), new nones %d, keys changed %d"
          % (len(moves), better, worse, sum(1 for f in moves if f not in truths), len(nones), len(keys)))
    for f in moves if a.all else moves[:40]:
        t = truths.get(f)
        print("  %-44s %9s -> %-9s truth %s (x%s -> x%s)" % (
            f, fmt(before[f][0]), fmt(after[f][0]), "%.2f" % t if t else "-",
            ratio(before[f][0], t) if t else "-", ratio(after[f][0], t) if t else "-"))
    if not a.all and len(moves) > 40:
        print("  ... %d more (--all)" % (len(moves) - 40))


if __name__ == "__main__":
    main()
