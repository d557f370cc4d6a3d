#!/usr/bin/python3
"""Adds quieter copies of a scoring set's WAV or FLAC files, so that the scorer reports each level as a format.

    levels.py DIR [--levels 12,24,36] [--formats wav]

For every WAV or FLAC file of DIR/truth.json whose format is among --formats, writes a 16-bit copy N dB
quieter (sox, dithered repeatably) beside it in its own container, named NAME-mN.wav or NAME-mN.flac,
and adds its truth entry: the
same recording (`name`), tempo, beats and key, with the format "FORMAT-mN". `analyzetool score DIR`
then lists "wav-m24" beside "wav". Entries made by an earlier run are replaced.

Needs Debian's sox.
"""

import argparse
import json
import os
import subprocess
from concurrent.futures import ThreadPoolExecutor


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("dir")
    p.add_argument("--levels", default="12,24,36")
    p.add_argument("--formats", default="wav")
    p.add_argument("--jobs", type=int, default=4)
    a = p.parse_args()
    levels = [int(x) for x in a.levels.split(",") if x]
    formats = set(a.formats.split(","))
    path = os.path.join(a.dir, "truth.json")
    with open(path) as f:
        truth = [e for e in json.load(f) if not e.get("quieterBy")]
    jobs = []
    for e in truth:
        stem, extension = os.path.splitext(e["file"])
        if e.get("format", "wav") not in formats or extension not in (".wav", ".flac"):
            continue
        for db in levels:
            copy = dict(e)
            copy["file"] = "%s-m%d%s" % (stem, db, extension)
            copy["format"] = "%s-m%d" % (e.get("format", "wav"), db)
            copy["quieterBy"] = db
            jobs.append((os.path.join(a.dir, e["file"]), os.path.join(a.dir, copy["file"]), db, copy))

    def make(job):
        source, target, db, _ = job
        subprocess.run(["sox", "-R", source, "-b", "16", target, "gain", "-%d" % db], check=True)

    with ThreadPoolExecutor(a.jobs) as ex:
        list(ex.map(make, jobs))
    with open(path, "w") as f:
        json.dump(truth + [j[3] for j in jobs], f, indent=1)


if __name__ == "__main__":
    main()
