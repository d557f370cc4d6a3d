#!/usr/bin/env bash
# Opening a 6-minute FLAC through the program's reader (`decodetool info`:
# its length found, the last frame included) beside
# `metaflac --show-total-samples` of the same file, each as a whole process,
# with hyperfine; `decodetool info` of a WAV of the same length shows the
# tool's own start.
#
#   benchmarks/shell/flacopen.sh [path/to/decodetool] [hyperfine options...]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
decodetool="${1:-$here/build/tools/decodetool/decodetool}"
shift || true
for tool in hyperfine ffmpeg metaflac; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done
[ -x "$decodetool" ] || { echo "no decodetool at $decodetool (scripts/build first)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
ffmpeg -hide_banner -loglevel error -f lavfi -i "anoisesrc=duration=360:amplitude=0.3" -ac 2 -ar 44100 -c:a flac \
  "$work/track.flac"
ffmpeg -hide_banner -loglevel error -f lavfi -i "anoisesrc=duration=360:amplitude=0.3" -ac 2 -ar 44100 "$work/track.wav"

hyperfine --warmup 3 "${@:---runs=30}" -N \
  -n decodetool-flac "'$decodetool' info '$work/track.flac'" \
  -n decodetool-wav "'$decodetool' info '$work/track.wav'" \
  -n metaflac "metaflac --show-total-samples '$work/track.flac'"
