#!/usr/bin/python3
"""Makes a scoring set of real recordings: the music shipped in Debian packages (games' soundtracks).

    debianmusic.py OUTDIR --packages NAME,... [--debs DIR] [--seconds S] [--shortest S] [--anywhere] [--names RE]
                   [--skip RE] [--flac] [--soundfont SF2] [--jobs N]

Each package is fetched with `apt-get download` (or taken from --debs, where NAME_*.deb lies) and
unpacked with dpkg-deb; its Ogg, Opus, MP3, FLAC and WAV files (and Ogg streams named without an extension),
tracker modules (MOD, XM, IT, S3M and the other kinds openmpt123 plays) and MIDI files under a music or
soundtrack folder (also inside the .pk3, .zip, .data and .love zip archives some games pack their data in, and the .dat packs
of named members a few games keep their levels' tunes in; with --anywhere, in any folder, for games that
keep their music beside their sounds) that play for --shortest seconds at least (30) and whose path inside
the package matches --names (a regular expression; any by default: a game that ships each song as stems, a
backing track and a guitar line, keeps its mix with --names 'song\\.ogg$') and not --skip (none by default) are decoded by ffmpeg to 44.1 kHz 16-bit
stereo WAV (FLAC with --flac), the first --seconds of each (240; 0 keeps them whole). Modules are rendered
by openmpt123 and MIDI by fluidsynth through --soundfont (Debian's FluidR3), each played once and peak
normalised to -1 dBFS. A file whose bytes another of the package already has is taken once. Nothing else
of a package is kept.

OUTDIR/truth.json lists every file with its package (`genre`) and `"consensus": true`: such
music has no known tempo, so `analyzetool score` takes the peers' consensus as its truth (two of
qm-dsp, aubio and bpm-tools within 4 %) and says how often each peer agrees with the other two.
`levels.py OUTDIR --levels 1,6,24,36` adds the quieter copies, scored against the consensus on
the loud one; sets.py rebuilds the named sets of sets.json end to end. Needs apt-get, dpkg-deb,
ffmpeg, sox, openmpt123 and fluidsynth.
"""

import argparse
import glob
import hashlib
import json
import os
import re
import struct
import subprocess
import tempfile
import zipfile
from concurrent.futures import ThreadPoolExecutor

AUDIO = (".ogg", ".opus", ".mp3", ".flac", ".wav", ".oga")
MODULES = (".mod", ".xm", ".it", ".s3m", ".mptm", ".669", ".mtm", ".med", ".okt", ".stm", ".far", ".ult", ".umx")
MIDI = (".mid", ".midi")
PLAYABLE = AUDIO + MODULES + MIDI
MUSIC_FOLDER = re.compile(r"(^|/)(music|musics|cdtracks|soundtrack|albums|songs)(/|$)", re.IGNORECASE)
SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
# A pack's table is bounded: no real one names thousands of members, nor holds more than this.
PACK_MEMBERS = 4096
PACK_BYTES = 256 << 20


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


def pack_members(path):
    """(name, bytes) of a .dat pack: a little-endian count, then a 12-byte name, an offset and a length each.

    Anything that does not read as such a table (a name that is not printable, a member outside the file)
    is no pack, and gives nothing."""
    if os.path.getsize(path) > PACK_BYTES:
        return []
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 4:
        return []
    count = struct.unpack("<i", data[:4])[0]
    if count < 1 or count > PACK_MEMBERS or 4 + 20 * count > len(data):
        return []
    members = []
    for i in range(count):
        entry = data[4 + 20 * i:24 + 20 * i]
        raw = entry[:12].split(b"\0")[0]
        offset, length = struct.unpack("<ii", entry[12:20])
        if not raw or any(c < 0x20 or c > 0x7e for c in raw) or offset < 0 or length < 0 \
                or offset + length > len(data):
            return []
        members.append((raw.decode("ascii"), data[offset:offset + length]))
    return members


def music_files(root, tmp, anywhere=False):
    """(path on disk, name inside the package) of every music file, archives and packs unpacked."""
    out = []
    in_music = (lambda folder: True) if anywhere else (lambda folder: MUSIC_FOLDER.search(folder))

    def unpacked(archive, member, data):
        # A member's name never leads out of the scratch folder, whatever its archive says.
        safe = [step for step in re.split(r"[/\\]+", member) if step not in ("", ".", "..")]
        target = os.path.join(tmp, "unpacked", archive, *safe)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as dst:
            dst.write(data)
        return target

    for folder, _, files in os.walk(root):
        for f in sorted(files):
            path = os.path.join(folder, f)
            inside = os.path.relpath(path, root)
            if (f.lower().endswith(PLAYABLE) or unnamed_ogg(path)) and in_music(os.path.dirname(inside)):
                out.append((path, inside))
            elif f.lower().endswith((".pk3", ".zip", ".data", ".love")):
                try:
                    with zipfile.ZipFile(path) as z:
                        for member in z.namelist():
                            if member.lower().endswith(PLAYABLE) and in_music(os.path.dirname(member)):
                                out.append((unpacked(f, member, z.read(member)), inside + ":" + member))
                except zipfile.BadZipFile:
                    continue
            elif f.lower().endswith(".dat") and in_music(os.path.dirname(inside)):
                for member, data in pack_members(path):
                    if member.lower().endswith(PLAYABLE):
                        out.append((unpacked(f, member, data), inside + ":" + member))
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


def rendered(source, tmp, seconds, soundfont):
    """A WAV of a module or MIDI file played once (the first `seconds` and a little more; 0: whole), or the source."""
    lower = source.lower()
    if not lower.endswith(MODULES + MIDI):
        return source
    raw = os.path.join(tmp, "render-%s.wav" % hashlib.sha1(source.encode()).hexdigest())
    if lower.endswith(MODULES):
        end = ["--end-time", str(int(seconds) + 2)] if seconds > 0 else []
        subprocess.run(["openmpt123", "--batch", "--quiet", "--no-float", "--samplerate", "44100", "--repeat", "0"]
                       + end + ["--force", "-o", raw, "--", source], check=True, stdout=subprocess.DEVNULL)
    else:
        subprocess.run(["fluidsynth", "-n", "-i", "-q", "-r", "44100", "-O", "float", "-T", "wav", "-F", raw,
                        soundfont, source], check=True, stdout=subprocess.DEVNULL)
    return raw


def encode(source, target, seconds, normalise):
    """44.1 kHz 16-bit stereo, the first `seconds`; a rendering peak normalised to -1 dBFS."""
    trim = ["-t", str(seconds)] if seconds > 0 else []
    if not normalise:
        codec = ["-c:a", "flac", "-sample_fmt", "s16"] if target.endswith(".flac") else ["-c:a", "pcm_s16le"]
        subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", source] + trim
                       + ["-ac", "2", "-ar", "44100"] + codec + [target], check=True)
        return
    cut = ["trim", "0", str(seconds)] if seconds > 0 else []
    subprocess.run(["sox", "-V1", "-R", "--norm=-1", source, "-r", "44100", "-c", "2", "-b", "16", target] + cut,
                   check=True)


def candidates(package, where, debs, anywhere, names, skip=""):
    """(source on disk, name inside the package) of a package's music, each content once."""
    deb = package_deb(package, debs, where)
    subprocess.run(["dpkg-deb", "-x", deb, os.path.join(where, "root")], check=True)
    seen = set()
    out = []
    for path, inside in music_files(os.path.join(where, "root"), where, anywhere):
        if (names and not re.search(names, inside)) or (skip and re.search(skip, inside)):
            continue
        with open(path, "rb") as f:
            digest = hashlib.sha1(f.read()).hexdigest()
        if digest in seen:
            continue
        seen.add(digest)
        out.append((path, inside))
    return out


def entry_name(package, inside, named, truth):
    """The recording's name: the package and the file's stem (a pack's members with the pack's stem)."""
    fields = inside.split(":")
    member = fields[-1]
    stem = os.path.splitext(os.path.basename(member))[0]
    if len(fields) > 1 and fields[0].lower().endswith(".dat"):
        stem = os.path.splitext(os.path.basename(fields[0]))[0] + "-" + stem
    name = "%s-%s" % (slug(package), slug(stem))
    if named or name in truth:
        # Songs kept as files of one name, each in a folder of its own.
        name = "%s-%s" % (slug(package), slug(os.path.basename(os.path.dirname(member)) + "-" + stem))
    while name in truth:
        name += "-b"
    return name


def make_set(outdir, packages, seconds=240.0, jobs=4, flac=False, debs="", soundfont=SOUNDFONT, listing=False):
    """Writes the music of `packages` and truth.json.

    Each package is a dict: name, and optionally anywhere, names, skip, shortest, folderNames (each
    recording named by its folder too, for songs kept as files of one name) and recordings (only the
    recordings so named, as their names read after the package's: "ambient3"). With `listing`, each
    recording is only printed (its name, length and path inside the package) and nothing is written."""
    if not listing:
        os.makedirs(outdir, exist_ok=True)
    extension = ".flac" if flac else ".wav"
    truth = {}
    with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR")) as tmp:
        for recipe in packages:
            package = recipe["name"]
            where = os.path.join(tmp, package)
            os.makedirs(where)
            found = candidates(package, where, debs, recipe.get("anywhere", False), recipe.get("names", ""),
                               recipe.get("skip", ""))
            if "recordings" in recipe:
                # Only the named recordings, by their name's stem (what follows the package's name).
                wanted = set(recipe["recordings"])
                found = [c for c in found if entry_name(package, c[1], recipe.get("folderNames", False), {})
                         [len(slug(package)) + 1:] in wanted]

            def prepare(job):
                path, inside = job
                # Long enough to tell whether it plays for the shortest length asked.
                longest = max(seconds, recipe.get("shortest", 30.0)) if seconds > 0 else 0
                source = rendered(path, where, longest, soundfont)
                return path, inside, source, duration(source)

            with ThreadPoolExecutor(jobs) as ex:
                prepared = list(ex.map(prepare, found))
            kept = []
            for path, inside, source, length in prepared:
                if length < recipe.get("shortest", 30.0):
                    continue
                name = entry_name(package, inside, recipe.get("folderNames", False), truth)
                truth[name] = {"file": name + extension, "name": name, "genre": package, "kind": "music",
                               "consensus": True, "format": extension[1:], "source": inside}
                kept.append((source, os.path.join(outdir, name + extension), source != path))
                if listing:
                    print("%-48s %7.1f s  %s" % (name, length, inside))
            if listing:
                print("%s: %d recordings" % (package, len(kept)))
                kept = []

            def write(job):
                source, target, normalise = job
                encode(source, target, seconds, normalise)

            with ThreadPoolExecutor(jobs) as ex:
                list(ex.map(write, kept))
            # The package's unpacked tree goes before the next one comes.
            subprocess.run(["rm", "-rf", where], check=True)
    if not listing:
        with open(os.path.join(outdir, "truth.json"), "w") as f:
            json.dump(list(truth.values()), f, indent=1)
    return list(truth.values())


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("outdir")
    p.add_argument("--packages", required=True)
    p.add_argument("--debs", default="")
    p.add_argument("--seconds", type=float, default=240.0)
    p.add_argument("--shortest", type=float, default=30.0)
    p.add_argument("--anywhere", action="store_true", help="music files in any folder, not only music folders")
    p.add_argument("--names", default="", help="only files whose path inside the package matches this expression")
    p.add_argument("--skip", default="", help="leave out the files whose path inside the package matches this")
    p.add_argument("--flac", action="store_true", help="16-bit FLAC instead of WAV")
    p.add_argument("--soundfont", default=SOUNDFONT, help="the General MIDI soundfont MIDI files are rendered by")
    p.add_argument("--jobs", type=int, default=4)
    a = p.parse_args()
    packages = [{"name": x, "anywhere": a.anywhere, "names": a.names, "skip": a.skip, "shortest": a.shortest,
                 "folderNames": bool(a.names)}
                for x in a.packages.split(",") if x]
    make_set(a.outdir, packages, a.seconds, a.jobs, a.flac, a.debs, a.soundfont)


if __name__ == "__main__":
    main()
