#!/usr/bin/env python3
"""Start-up with a huge NuxaGUI.ini against start-up with the usual 148-byte one.

The huge file is 100 MB of line breaks after the twelve lines, in the current directory where a
start reads it. Each run is startup_nuxagui (the program's own start-up, ended at its first paint)
on the offscreen platform; the time is the whole process's, the memory its peak resident set (from
wait4). Runs alternate (usual, huge, huge, usual...) after a warm-up; medians and the ratios of huge
to usual are printed: both are near 1 when the start reads no more than its bound.

Usage: bench/settings_load_bench.py [--bin-dir build/bin] [--runs 7] [--megabytes 100]
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

USUAL = (b"Bitrate=128\r\nFrecuencia=48\r\nFormato=J-Stereo\r\nUtVBR=0\r\nVBR=4\r\nPsico=1\r\nFiltro=1\r\n"
         b"Verificar=1\r\nWave=0\r\nCambiarExtension=0\r\nDesenfatizar=0\r\nDesenf=n\r\n")


def run_once(program, cwd, env):
    """(seconds, peak resident memory in MiB) of one start."""
    start = time.monotonic()
    process = subprocess.Popen([program], cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.monotonic() - start
    if status != 0:
        sys.exit(f"{program} ended with status {status}")
    return elapsed, usage.ru_maxrss / 1024


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin-dir", default="build/bin")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--megabytes", type=int, default=100)
    options = parser.parse_args()
    program = os.path.abspath(os.path.join(options.bin_dir, "startup_nuxagui"))
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")

    with tempfile.TemporaryDirectory() as work:
        folders = {"usual": os.path.join(work, "usual"), "huge": os.path.join(work, "huge")}
        for name, folder in folders.items():
            os.makedirs(folder)
            with open(os.path.join(folder, "NuxaGUI.ini"), "wb") as settings:
                settings.write(USUAL)
                if name == "huge":
                    settings.write(b"\n" * (options.megabytes * 1024 * 1024))
        env["XDG_CONFIG_HOME"] = os.path.join(work, "config")
        results = {name: [] for name in folders}
        for name in folders:
            run_once(program, folders[name], env)  # warm-up
        for i in range(options.runs):
            order = ("usual", "huge") if i % 2 == 0 else ("huge", "usual")
            for name in order:
                results[name].append(run_once(program, folders[name], env))

    medians = {name: (statistics.median(r[0] for r in runs), statistics.median(r[1] for r in runs))
               for name, runs in results.items()}
    for name, (seconds, mib) in medians.items():
        print(f"{name:6} NuxaGUI.ini: {seconds * 1000:9.1f} ms  {mib:8.1f} MiB peak  (median of {options.runs})")
    print(f"huge / usual: time {medians['huge'][0] / medians['usual'][0]:.2f}x, "
          f"memory {medians['huge'][1] / medians['usual'][1]:.2f}x")


if __name__ == "__main__":
    main()
