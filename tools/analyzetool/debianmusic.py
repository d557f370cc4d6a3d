#!/usr/bin/python3
"""Makes a scoring set of real recordings: the music shipped in Debian packages (games' soundtracks).

    debianmusic.py OUTDIR --packages NAME,... [--debs DIR] [--seconds S] [--shortest S] [--anywhere] [--names RE]
                   [--jobs N]

Each package is fetched with `apt-get download` (or taken from --debs, where NAME_*.deb lies) and
unpacked with dpkg-deb; its Ogg, Opus, MP3, FLAC and WAV files (and Ogg streams named without an extension) under a music or soundtrack folder
(also inside the .pk3 and .zip archives some games pack their data in; with --anywhere, in any
folder, for games that keep their music beside their sounds) that play for --shortest seconds at
least (30) and whose path inside the package matches --names (a regular expression; any by default: a
game that ships each song as stems, a backing track and a part, keeps its mix with --names 'song\.ogg$') are decoded by ffmpeg to 44.1 kHz 16-bit stereo WAV, the first --seconds of
each (240; 0 keeps them whole). Nothing else of a package is kept.

OUTDIR/truth.json lists every file with its package (`genre`) and `"consensus": true`: such
music has no known tempo, so `analyzetool score` takes the peers' consensus as its truth (two of
qm-dsp, aubio and bpm-tools within 4 %) and says how often each peer agrees with the other two.
`levels.py OUTDIR --levels 1,6,24,36` adds the quieter copies, scored against the consensus on
the loud one. Needs apt-get, dpkg-deb, unzip and ffmpeg.
"""

import argparse
import glob
import json
import os
import re
import subprocess
import tempfile
import zipfile
from concurrent.futures import ThreadPoolExecutor

AUDIO = (".ogg", ".opus", ".mp3", ".flac", ".wav", ".oga")
MUSIC_FOLDER = re.compile(r"(^|/)(music|musics|cdtracks|soundtrack|albums|songs)(/|$)", re.IGNORECASE)


def package_deb(package, debs, tmp):
    if debs:
        found = sorted(glob.glob(os.path.join(debs, package + "_*.deb")))
        if found:
            return found[-1]
    subprocess.run(["apt-get", "download", package], cwd=tmp, check=True, stdout=subprocess.DEVNULL)
    found = sorted(glob.glob(os.path.join(tmp, package + "_*.deb")))
    if not found:
        raise SystemExit("debianmusic.py: apt-get download %s gave no package" % package)
    return found[-1]


def unnamed_ogg(path):
    """Whether a file without an extension is an Ogg stream: some games name their songs without one."""
    if os.path.splitext(path)[1] or not os.path.isfile(path):
        return False
    with open(path, "rb") as f:
        return f.read(4) == b"OggS"


def music_files(root, tmp, anywhere=False):
    """(path on disk, name inside the package) of every music file, archives unpacked."""
    out = []
    in_music = (lambda folder: True) if anywhere else (lambda folder: MUSIC_FOLDER.search(folder))
    for folder, _, files in os.walk(root):
        for f in sorted(files):
            path = os.path.join(folder, f)
            inside = os.path.relpath(path, root)
            if (f.lower().endswith(AUDIO) or unnamed_ogg(path)) and in_music(os.path.dirname(inside)):
                out.append((path, inside))
            elif f.lower().endswith((".pk3", ".zip")):
                try:
                    with zipfile.ZipFile(path) as z:
                        for member in z.namelist():
                            if member.lower().endswith(AUDIO) and in_music(os.path.dirname(member)):
                                target = os.path.join(tmp, "unzipped", f, member)
                                os.makedirs(os.path.dirname(target), exist_ok=True)
                                with z.open(member) as src, open(target, "wb") as dst:
                                    dst.write(src.read())
                                out.append((target, inside + ":" + member))
                except zipfile.BadZipFile:
                    continue
    return sorted(out, key=lambda x: x[1])


def duration(path):
    r = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path],
                       capture_output=True, text=True)
    try:
        return float(r.stdout.strip())
    except ValueError:
        return 0.0


def slug(text):
    return re.sub(r"[^a-z0-9]+", "-", text.lower()).strip("-")


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("outdir")
    p.add_argument("--packages", required=True)
    p.add_argument("--debs", default="")
    p.add_argument("--seconds", type=float, default=240.0)
    p.add_argument("--shortest", type=float, default=30.0)
    p.add_argument("--anywhere", action="store_true", help="music files in any folder, not only music folders")
    p.add_argument("--names", default="", help="only files whose path inside the package matches this expression")
    p.add_argument("--jobs", type=int, default=4)
    a = p.parse_args()
    os.makedirs(a.outdir, exist_ok=True)
    truth = []
    jobs = []
    with tempfile.TemporaryDirectory() as tmp:
        for package in [x for x in a.packages.split(",") if x]:
            where = os.path.join(tmp, package)
            os.makedirs(where)
            deb = package_deb(package, a.debs, where)
            subprocess.run(["dpkg-deb", "-x", deb, os.path.join(where, "root")], check=True)
            for path, inside in music_files(os.path.join(where, "root"), where, a.anywhere):
                if (a.names and not re.search(a.names, inside)) or duration(path) < a.shortest:
                    continue
                member = inside.split(":")[-1]
                stem = os.path.splitext(os.path.basename(member))[0]
                name = "%s-%s" % (slug(package), slug(stem))
                if a.names or any(e["name"] == name for e in truth):
                    # Songs kept as files of one name, each in a folder of its own.
                    name = "%s-%s" % (slug(package), slug(os.path.basename(os.path.dirname(member)) + "-" + stem))
                while any(e["name"] == name for e in truth):
                    name += "-b"
                truth.append({"file": name + ".wav", "name": name, "genre": package, "kind": "music",
                              "consensus": True, "format": "wav", "source": inside})
                jobs.append((path, os.path.join(a.outdir, name + ".wav")))

        def decode(job):
            source, target = job
            trim = ["-t", str(a.seconds)] if a.seconds > 0 else []
            subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", source] + trim
                           + ["-ac", "2", "-ar", "44100", "-c:a", "pcm_s16le", target], check=True)

        with ThreadPoolExecutor(a.jobs) as ex:
            list(ex.map(decode, jobs))
    with open(os.path.join(a.outdir, "truth.json"), "w") as f:
        json.dump(truth, f, indent=1)


if __name__ == "__main__":
    main()
