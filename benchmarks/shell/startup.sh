#!/usr/bin/env bash
# Times the program's start-up (launch to "Complete") and shut-down (quit
# request to exit) offscreen, in a home of its own, with hyperfine.
#
#   benchmarks/shell/startup.sh [path/to/Solvane] [hyperfine options...]
#
# Targets: start-up at most 1.5 s, shut-down at most 1 s.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
program="${1:-$here/build/Apps/Vantor/Solvane}"
shift || true
command -v hyperfine >/dev/null || { echo "hyperfine is missing (scripts/setup installs it)" >&2; exit 1; }
[ -x "$program" ] || { echo "no program at $program (scripts/build first)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'bash "$work/stop.sh" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/config" \
  XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen \
  QT_LOGGING_RULES="ulvo.vantor.info=true" SOLVANE="$program" WORK="$work"

# alive.sh PID: whether the process still runs (an orphan that has ended
# but is not reaped yet does not count).
cat > "$work/alive.sh" <<'SCRIPT'
[ -r "/proc/$1/stat" ] && ! grep -q '^[0-9]* (.*) Z' "/proc/$1/stat" 2>/dev/null
SCRIPT

# start.sh: launches the program and returns once it reports "Complete".
cat > "$work/start.sh" <<'SCRIPT'
rm -f "$WORK/log"
"$SOLVANE" -d0 -noSplashScreen > "$WORK/log" 2>&1 &
echo $! > "$WORK/pid"
until grep -q 'Progress: 100 % : Complete' "$WORK/log" 2>/dev/null; do
  bash "$WORK/alive.sh" "$(cat "$WORK/pid")" || { cat "$WORK/log" >&2; exit 1; }
  sleep 0.002
done
SCRIPT

# stop.sh: quits the running program by signal (a second one when the first
# only asked the interface) and returns once it has exited.
cat > "$work/stop.sh" <<'SCRIPT'
[ -f "$WORK/pid" ] || exit 0
pid="$(cat "$WORK/pid")"
kill -TERM "$pid" 2>/dev/null || { rm -f "$WORK/pid"; exit 0; }
asked=0
while bash "$WORK/alive.sh" "$pid"; do
  if [ $asked = 0 ] && grep -q 'turned on' "$WORK/log"; then
    kill -TERM "$pid" 2>/dev/null
    asked=1
  fi
  sleep 0.002
done
rm -f "$WORK/pid"
SCRIPT

# A first run creates the user folders, so every timed run starts alike.
bash "$work/start.sh" && bash "$work/stop.sh"

hyperfine --warmup 1 --runs 10 "$@" \
  --command-name start-up --prepare "bash $work/stop.sh" "bash $work/start.sh"
hyperfine --warmup 1 --runs 10 "$@" \
  --command-name shut-down --prepare "bash $work/stop.sh; bash $work/start.sh" "bash $work/stop.sh"
