#!/usr/bin/env bash
# Adding 10 000 fresh tagged files (half MP3, half FLAC, one folder each of
# 100 files) to an empty library with `libjobs add`, beside beets importing
# the same files without tagging from the net, copying or writing
# (`beet import -A -C -W -q`), each as a whole process, with hyperfine.
#
#   benchmarks/shell/adding.sh [path/to/libjobs] [files] [hyperfine options...]
#
# Aims: at least 2 000 files a second, at least 10 times beets.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
libjobs="${1:-$here/build/tools/libjobs/libjobs}"
files="${2:-10000}"
shift 2 || shift $# || true
command -v hyperfine >/dev/null || { echo "hyperfine is missing (scripts/setup installs it)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is missing" >&2; exit 1; }
[ -x "$libjobs" ] || { echo "no libjobs at $libjobs (scripts/build first)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/music" "$work/drives" "$work/home"

# Ten seconds of tagged audio in each format, copied under names of their own.
tags=(-metadata title=Tune -metadata artist="Some Artist" -metadata album="Some Album" -metadata genre=House
  -metadata TBPM=124.5 -metadata TKEY=Am)
ffmpeg -hide_banner -loglevel error -f lavfi -i "sine=frequency=440:duration=10" -ac 2 -b:a 192k \
  -id3v2_version 3 "${tags[@]}" "$work/base.mp3"
ffmpeg -hide_banner -loglevel error -f lavfi -i "sine=frequency=440:duration=10" -ac 2 -c:a flac \
  "${tags[@]}" "$work/base.flac"
for ((i = 0; i < files; ++i)); do
  format=$([ $((i % 2)) = 0 ] && echo mp3 || echo flac)
  folder="$work/music/album$((i / 100))"
  [ -d "$folder" ] || mkdir -p "$folder"
  cp "$work/base.$format" "$folder/track$i.$format"
done

cat > "$work/beets.yaml" <<YAML
directory: $work/beets-music
library: $work/beets.db
import:
  copy: no
  write: no
  autotag: no
plugins: []
YAML

commands=("rm -rf '$work/library' && '$libjobs' --create --library '$work/library' --device-roots '$work/drives' add '$work/music' >/dev/null 2>&1")
names=(libjobs-add)
if command -v beet >/dev/null; then
  commands+=("rm -f '$work/beets.db' && HOME='$work/home' beet -c '$work/beets.yaml' import -A -C -W -q '$work/music' >/dev/null 2>&1")
  names+=(beets-import)
else
  echo "beets is not installed: libjobs alone" >&2
fi
args=()
for i in "${!commands[@]}"; do
  args+=(-n "${names[$i]}" "${commands[$i]}")
done
[ $# -gt 0 ] || set -- --warmup=1 --runs=3
hyperfine "$@" "${args[@]}"
