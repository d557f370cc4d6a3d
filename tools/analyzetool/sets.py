#!/usr/bin/python3
"""Rebuilds the named scoring sets of sets.json, and writes a set's consensus into its truth.

    sets.py list [--manifest FILE]
    sets.py build NAME OUTDIR [--manifest FILE] [--debs DIR] [--jobs N] [--levels 1,6,24,36] [--list]
    sets.py consensus DIR SCORE_OUTPUT

Run it with /usr/bin/python3 (the generators need Debian's numpy). `build` makes the set end to end, as 16-bit FLAC (a set of another manifest of the same form with
--manifest, such as one kept out of the repository until it has been scored): a set of Debian packages' music through
debianmusic.py (each package with its own options: `anywhere`, `names`, `skip`, `folderNames`), or a
generator's (groove.py or realistic.py with the set's seed and arguments), then the quieter copies
through levels.py (the set's `levels`, or --levels). With --list a set of Debian packages is only
listed: each recording it would hold, with its length, and nothing is written. Generated WAV is turned into FLAC and removed
at once, unless the set keeps the generator's formats (`keepFormats`: realistic.py's copies in
several formats; those of `flacFormats`, worn or noisy copies made as WAV, are still kept as FLAC).

`consensus` reads the output of `analyzetool score DIR --verbose` (or `--peers-only --verbose`;
both streams in one file) and writes the peers' consensus on each recording's loudest copy into
every entry of that recording (`bpm`), so that `analyzetool score DIR --no-peers` judges against
it; a recording without one is left without a tempo. Needs what debianmusic.py, levels.py and the
generators need.
"""

import argparse
import json
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import debianmusic  # noqa: E402


def manifest(path=""):
    with open(path or os.path.join(HERE, "sets.json")) as f:
        return json.load(f)


def load(outdir):
    with open(os.path.join(outdir, "truth.json")) as f:
        return json.load(f)


def save(outdir, truth):
    path = os.path.join(outdir, "truth.json")
    with open(path + ".new", "w") as f:
        json.dump(truth, f, indent=1)
    os.replace(path + ".new", path)


def to_flac(outdir, formats=None):
    """The set's WAV entries (of `formats` alone, keeping their format's name) as 16-bit FLAC.

    Each WAV is removed as soon as its copy is made."""
    truth = load(outdir)
    for e in truth:
        if not e["file"].endswith(".wav") or (formats is not None and e.get("format", "wav") not in formats):
            continue
        wav = os.path.join(outdir, e["file"])
        flac = wav[:-4] + ".flac"
        subprocess.run(["flac", "--silent", "--force", "-5", "-o", flac, wav], check=True)
        os.remove(wav)
        e["file"] = e["file"][:-4] + ".flac"
        if e.get("format", "wav") == "wav":
            e["format"] = "flac"
    save(outdir, truth)


def build(name, outdir, debs, jobs, levels, manifest_path="", listing=False):
    sets = manifest(manifest_path)
    if name not in sets:
        sys.exit("sets.py: no set %s (known: %s)" % (name, ", ".join(sorted(sets))))
    recipe = sets[name]
    kind = recipe["kind"]
    if listing:
        if kind != "debian":
            sys.exit("sets.py: --list lists sets of Debian packages only")
        debianmusic.make_set(outdir, recipe["packages"], recipe.get("seconds", 120.0), jobs, True, debs, listing=True)
        return
    os.makedirs(outdir, exist_ok=True)
    if kind == "debian":
        debianmusic.make_set(outdir, recipe["packages"], recipe.get("seconds", 120.0), jobs, True, debs)
    elif kind in ("groove", "realistic"):
        tool = os.path.join(HERE, kind + ".py")
        subprocess.run([sys.executable, tool, outdir, "--seed", str(recipe["seed"]), "--jobs", str(jobs)]
                       + [str(x) for x in recipe.get("arguments", [])], check=True)
        if not recipe.get("keepFormats"):
            to_flac(outdir)
        elif recipe.get("flacFormats"):
            to_flac(outdir, set(recipe["flacFormats"]))
    else:
        sys.exit("sets.py: set %s has an unknown kind %s" % (name, kind))
    wanted = levels if levels is not None else ",".join(str(x) for x in recipe.get("levels", []))
    if wanted:
        formats = sorted({e.get("format", "flac") for e in load(outdir) if not e.get("quieterBy")})
        subprocess.run([sys.executable, os.path.join(HERE, "levels.py"), outdir, "--levels", wanted,
                        "--formats", ",".join(recipe.get("levelFormats", formats)), "--jobs", str(jobs)], check=True)


CONSENSUS_LINE = re.compile(r"^consensus (\S+) (\S+) ours ")


def write_consensus(outdir, score_output):
    """The consensus lines of a verbose score, as each recording's `bpm`."""
    truth = load(outdir)
    by_file = {e["file"]: e for e in truth}
    tempo = {}
    with open(score_output) as f:
        for line in f:
            m = CONSENSUS_LINE.match(line)
            if not m or m.group(1) not in by_file:
                continue
            e = by_file[m.group(1)]
            level = e.get("quieterBy", 0)
            known = tempo.get(e["name"])
            if known is None or level < known[0]:
                tempo[e["name"]] = (level, None if m.group(2) == "none" else float(m.group(2)))
    if not tempo:
        sys.exit("sets.py: %s holds no consensus line of %s's files (run score with --verbose)" %
                 (score_output, outdir))
    with_tempo = 0
    for e in truth:
        if not e.get("consensus"):
            continue
        bpm = tempo.get(e["name"], (0, None))[1]
        if bpm is None:
            e.pop("bpm", None)
        else:
            e["bpm"] = bpm
            with_tempo += 1
    save(outdir, truth)
    recordings = {e["name"] for e in truth if e.get("consensus")}
    agreed = {n for n in recordings if tempo.get(n, (0, None))[1] is not None}
    print("%s: %d recordings, %d with a consensus (%d files given a tempo)" %
          (outdir, len(recordings), len(agreed), with_tempo))


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = p.add_subparsers(dest="command", required=True)
    lister = sub.add_parser("list")
    lister.add_argument("--manifest", default="")
    b = sub.add_parser("build")
    b.add_argument("--manifest", default="")
    b.add_argument("name")
    b.add_argument("outdir")
    b.add_argument("--debs", default="")
    b.add_argument("--jobs", type=int, default=4)
    b.add_argument("--levels", default=None, help="the quieter copies, dB down (the set's own by default)")
    b.add_argument("--list", action="store_true", help="only list the recordings a set of packages would hold")
    c = sub.add_parser("consensus")
    c.add_argument("dir")
    c.add_argument("score_output")
    a = p.parse_args()
    if a.command == "list":
        for name, recipe in sorted(manifest(a.manifest).items()):
            print("%-14s %s" % (name, recipe.get("about", "")))
    elif a.command == "build":
        build(a.name, a.outdir, a.debs, a.jobs, a.levels, a.manifest, a.list)
    else:
        write_consensus(a.dir, a.score_output)


if __name__ == "__main__":
    main()
