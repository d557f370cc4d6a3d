#!/usr/bin/env python3
"""Times legacy_inspect --check on a generated drive database.

    benchmarks/legacy_inspect/bench_legacy_inspect.py [--tracks N] [--keep DIR]

Writes a workspace of 16384-byte blocks holding the drive database's indexes
for N generated tracks (default 20000), then runs the inspector with --check
and prints the seconds it took; the target is 30 s for 20000 tracks.
"""

import argparse
import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # the source tree stays as checked out
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__))))
TOOL = os.path.join(ROOT, 'tools', 'legacy_inspect', 'legacy_inspect')
sys.path.insert(0, os.path.join(ROOT, 'tools', 'legacy_inspect', 'tests'))

import drivewriter as dw  # noqa: E402


def build(folder, count):
    writer = dw.WorkspaceWriter(16384)
    dw.add_tracks(writer, [dw.generated_track(n) for n in range(1, count + 1)])
    writer.write(folder)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--tracks', type=int, default=20000)
    parser.add_argument('--keep', metavar='DIR', help='write the workspace here and keep it')
    args = parser.parse_args()
    folder = args.keep or tempfile.mkdtemp(prefix='bench-legacy-inspect-')
    work = os.path.join(folder, 'qbeWork')
    try:
        started = time.monotonic()
        build(work, args.tracks)
        built = time.monotonic() - started
        size = sum(os.path.getsize(os.path.join(work, n)) for n in os.listdir(work))
        started = time.monotonic()
        done = subprocess.run([sys.executable, TOOL, '--check', work],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        checked = time.monotonic() - started
        print('tracks %d, workspace %.1f MB written in %.1f s; --check took %.2f s, exit %d'
              % (args.tracks, size / 1e6, built, checked, done.returncode))
        if done.returncode:
            sys.stderr.write(done.stderr[:4000])
        return done.returncode
    finally:
        if not args.keep:
            shutil.rmtree(folder)


if __name__ == '__main__':
    sys.exit(main())
