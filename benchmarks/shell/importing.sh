#!/usr/bin/env bash
# `importtool rekordbox-xml` and `importtool traktor` of generated collections
# of 20 000 entries (the fields bench_foreign's collection benchmarks write,
# empty files behind them) into an empty library, beside Python's
# xml.etree.ElementTree parsing the same file into a DOM, each as a whole
# process, with hyperfine; then the peak resident size of each import.
#
#   benchmarks/shell/importing.sh [build folder] [entries] [hyperfine options...]
#
# Aim: each import within 4 times the DOM parse of its file.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$here/build}"
entries="${2:-20000}"
shift 2 || shift $# || true
importtool="$build/tools/importtool/importtool"
for tool in hyperfine python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done
[ -x "$importtool" ] || { echo "no importtool in $build (scripts/build first)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/drives"
python3 - "$work" "$entries" <<'PY'
import os, sys, urllib.parse
work, n = sys.argv[1], int(sys.argv[2])
root = f"{work}/Music"
for i in range(n):
    if i % 1000 == 0:
        os.makedirs(f"{root}/{i // 1000}", exist_ok=True)
    open(f"{root}/{i // 1000}/track {i}.mp3", "w").close()
with open(f"{work}/rekordbox.xml", "w") as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n<DJ_PLAYLISTS Version="1.0.0">\n<COLLECTION>\n')
    for i in range(n):
        location = urllib.parse.quote(f"{root}/{i // 1000}/track {i}.mp3", safe="/")
        f.write(f'<TRACK TrackID="{i}" Name="Track {i}" Artist="Artist {i % 300}" Album="Album {i % 900}" '
                f'Genre="House" TotalTime="{180 + i % 60}" AverageBpm="124.00" Rating="153" DateAdded="2015-03-01" '
                f'Tonality="Am" SampleRate="44100" Location="file://localhost{location}"><TEMPO Inizio="0.1" '
                f'Bpm="124.00"/><POSITION_MARK Num="0" Start="1.5" Red="40" Green="226" Blue="20"/>'
                f'<POSITION_MARK Num="-1" Start="10" End="14"/></TRACK>\n')
    f.write('</COLLECTION>\n<PLAYLISTS><NODE Type="0" Name="ROOT">')
    for playlist in range(n // 100):
        f.write(f'<NODE Type="1" Name="List {playlist}">')
        f.write("".join(f'<TRACK Key="{(playlist * 100 + item * 2) % n}"/>' for item in range(50)))
        f.write("</NODE>")
    f.write("</NODE></PLAYLISTS>\n</DJ_PLAYLISTS>\n")
with open(f"{work}/collection.nml", "w") as f:
    f.write('<?xml version="1.0" encoding="UTF-8" standalone="no" ?>\n<NML VERSION="19">'
            '<HEAD COMPANY="www.native-instruments.com" PROGRAM="Traktor"/>\n')
    f.write(f'<COLLECTION ENTRIES="{n}">\n')
    for i in range(n):
        f.write(f'<ENTRY TITLE="Track {i}" ARTIST="Artist {i % 300}" AUDIO_ID="AbC{i}"><LOCATION DIR="/:{i // 1000}/:" '
                f'FILE="track {i}.mp3" VOLUME="Music"/><ALBUM TITLE="Album {i % 900}" TRACK="3"/><INFO BITRATE="320000" '
                f'RANKING="204" PLAYTIME="200" IMPORT_DATE="2020/1/2"/><TEMPO BPM="124.5"/><MUSICAL_KEY VALUE="21"/>'
                f'</ENTRY>\n')
    f.write('</COLLECTION>\n<PLAYLISTS><NODE TYPE="FOLDER" NAME="$ROOT"><SUBNODES COUNT="1"><NODE TYPE="PLAYLIST" '
            'NAME="All"><PLAYLIST>')
    f.write("".join(f'<ENTRY><PRIMARYKEY TYPE="TRACK" KEY="Music/:{i // 1000}/:track {i}.mp3"/></ENTRY>'
                    for i in range(0, n, 10)))
    f.write("</PLAYLIST></NODE></SUBNODES></NODE></PLAYLISTS></NML>\n")
PY

import="rm -rf '$work/library' && '$importtool' --create --library '$work/library' --device-roots '$work/drives'"
rekordbox="$import rekordbox-xml '$work/rekordbox.xml' >/dev/null 2>&1"
traktor="$import traktor '$work/collection.nml' --volume 'Music=$work/Music' >/dev/null 2>&1"
dom="python3 -c 'import sys, xml.etree.ElementTree as tree; tree.parse(sys.argv[1])'"
hyperfine --warmup 1 "${@:---runs=3}" \
  -n rekordbox-xml "$rekordbox" -n etree-rekordbox "$dom '$work/rekordbox.xml'" \
  -n traktor "$traktor" -n etree-traktor "$dom '$work/collection.nml'"
if [ -x /usr/bin/time ]; then
  /usr/bin/time -f "rekordbox-xml: %M KiB peak resident" bash -c "$rekordbox"
  /usr/bin/time -f "traktor: %M KiB peak resident" bash -c "$traktor"
fi
