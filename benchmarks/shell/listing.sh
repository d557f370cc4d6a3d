#!/usr/bin/env bash
# `libjobs list` of every track of a generated library of 100 000 tracks
# (tools/libdb), its default columns as TSV, beside `sqlite3` reading the
# same columns of the same file in one ordered query, each as a whole
# process, with hyperfine; then the peak resident size of the listing.
#
#   benchmarks/shell/listing.sh [build folder] [tracks] [hyperfine options...]
#
# Aims: at most twice sqlite3's time, at most 100 MB resident.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$here/build}"
tracks="${2:-100000}"
shift 2 || shift $# || true
libjobs="$build/tools/libjobs/libjobs"
libdb="$build/tools/libdb/libdb"
for tool in hyperfine sqlite3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done
[ -x "$libjobs" ] && [ -x "$libdb" ] || { echo "no libjobs or libdb in $build (scripts/build first)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/drives"
"$libdb" generate "$work/library" "$tracks" 7 >/dev/null

# The default columns: artist, title, tempo, key, genre, length, rating,
# added, analysed; ordered by artist, title, file name.
query="SELECT a.text, ti.text, t.bpmAnalyzed, k.value, g.text, t.length, r.value, ad.value, t.bpmAnalyzed IS NOT NULL
FROM Track t
LEFT JOIN MetaData ti ON ti.id = t.id AND ti.type = 1 LEFT JOIN MetaData a ON a.id = t.id AND a.type = 2
LEFT JOIN MetaData g ON g.id = t.id AND g.type = 4 LEFT JOIN MetaDataInteger k ON k.id = t.id AND k.type = 4
LEFT JOIN MetaDataInteger r ON r.id = t.id AND r.type = 5 LEFT JOIN MetaDataInteger ad ON ad.id = t.id AND ad.type = 3
ORDER BY a.text, ti.text, t.filename;"
printf '%s\n' "$query" > "$work/query.sql"

list="'$libjobs' --library '$work/library' --device-roots '$work/drives' list --format tsv >/dev/null"
hyperfine --warmup 1 "${@:---runs=3}" \
  -n libjobs-list "$list" \
  -n sqlite3 "sqlite3 -separator '	' '$work/library/m.db' < '$work/query.sql' >/dev/null"
if [ -x /usr/bin/time ]; then
  /usr/bin/time -f "libjobs list: %M KiB peak resident" bash -c "$list"
  /usr/bin/time -f "sqlite3: %M KiB peak resident" sqlite3 "$work/library/m.db" < "$work/query.sql" >/dev/null
fi
