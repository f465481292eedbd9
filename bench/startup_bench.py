#!/usr/bin/env python3
"""Start-up of the window against two minimal Qt 6 Widgets programs.

The baselines: startup_text_window, a window with one label and one line edit (the floor any window
with text pays, the font system started), and startup_empty_window, one empty window. For each
program: the time from the process's start to its window painted for the first time, the
processor time the process used up to that paint (steadier than the clock on a busy machine: it
leaves out the waits for the X server and for the scheduler), and the process's peak resident
memory (its own VmHWM, read at the paint). startup_nuxagui starts as NuxaGUI does
(src/app/main.cpp); each program ends at its first paint and prints the monotonic clock then,
which this script read just before starting it. Runs rotate the order (A B C, C B A, ...) after
one warm-up each; the medians are printed, and each ratio to a baseline is the median over the
rounds of the two programs' runs in the same round.

The clock and even the processor time drift with a shared machine's speed; where valgrind is
installed, each program also runs once under callgrind (offscreen), which counts the instructions
it executes in user space up to its first paint: a count that does not depend on the machine's
speed, though it leaves out the kernel's work and the waits.

Platforms: offscreen (no display needed) and, when Xvfb and openbox are installed, a real X
server with a window manager, where the first paint follows the window being mapped and exposed.

Usage: bench/startup_bench.py [--bin-dir build/bin] [--runs 15] [--platform offscreen|xcb|both]
"""

import argparse
import os
import re
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PROGRAMS = (("NuxaGUI", "startup_nuxagui"), ("ventana con texto", "startup_text_window"),
            ("ventana vacía", "startup_empty_window"))


def start_x(work, env):
    """Xvfb on a free display with openbox; returns the processes and the display name."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                               "-nolisten", "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, start_new_session=True)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        ready, _, _ = select.select([read_end], [], [], 30)
        chunk = os.read(read_end, 64) if ready else b""
        if not chunk:
            server.kill()
            raise SystemExit("Xvfb no dio número de pantalla")
        number += chunk
    os.close(read_end)
    env["DISPLAY"] = ":" + number.decode().strip()
    manager = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    deadline = time.monotonic() + 30
    while b"window id" not in subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env,
                                              capture_output=True).stdout:
        if time.monotonic() > deadline:
            raise SystemExit("openbox no arrancó")
        time.sleep(0.05)
    return [manager, server]


def run_once(program, env, cwd):
    """(milliseconds to the first paint, processor milliseconds to it, peak resident memory in KiB)."""
    read_end, write_end = os.pipe()
    start = time.monotonic_ns()
    pid = os.fork()
    if pid == 0:
        try:
            os.chdir(cwd)
            os.dup2(write_end, 1)
            null = os.open(os.devnull, os.O_WRONLY)
            os.dup2(null, 2)
            os.execve(program, [program], env)
        finally:
            os._exit(127)
    os.close(write_end)
    out = b""
    deadline = time.monotonic() + 60
    while True:
        ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            os.kill(pid, 9)
            break
        chunk = os.read(read_end, 256)
        if not chunk:
            break
        out += chunk
    os.close(read_end)
    _, status = os.waitpid(pid, 0)
    if os.waitstatus_to_exitcode(status) != 0 or not out.strip():
        raise SystemExit(f"{program} terminó con {os.waitstatus_to_exitcode(status)} sin informar")
    painted, cpu, peak_kib = (int(field) for field in out.split()[:3])
    return (painted - start) / 1e6, cpu / 1e6, peak_kib


def measure(bin_dir, env, runs, cwd):
    paths = {name: os.path.abspath(os.path.join(bin_dir, exe)) for name, exe in PROGRAMS}
    for path in paths.values():
        if not os.access(path, os.X_OK):
            raise SystemExit(f"Falta {path}: compila con NUXA_BUILD_BENCHMARKS=ON")
    times = {name: [] for name in paths}
    cpus = {name: [] for name in paths}
    peaks = {name: [] for name in paths}
    for path in paths.values():
        run_once(path, env, cwd)  # warm-up: libraries and fonts into the page cache
    order = [name for name, _ in PROGRAMS]
    for i in range(runs):
        # Each program in each place of the order as often as the others.
        rotated = order[i % len(order):] + order[:i % len(order)]
        for name in (rotated if i % 2 == 0 else rotated[::-1]):
            ms, cpu_ms, kib = run_once(paths[name], env, cwd)
            times[name].append(ms)
            cpus[name].append(cpu_ms)
            peaks[name].append(kib)
    return times, cpus, peaks


def paired(a, b):
    """The median over the rounds of a's run over b's run of the same round."""
    return statistics.median(x / y for x, y in zip(a, b))


def report(platform, runs, times, cpus, peaks):
    names = [name for name, _ in PROGRAMS]
    ours, text, empty = names
    print(f"\nArranque hasta la primera pintura ({platform}), mediana de {runs} ejecuciones alternas:")
    for name in names:
        print(f"  {name:<18} {statistics.median(times[name]):8.1f} ms   CPU {statistics.median(cpus[name]):7.1f} ms   "
              f"memoria máxima {statistics.median(peaks[name]) / 1024:7.1f} MiB")
    # On a machine whose speed drifts, two runs of one round see the same speed where the medians
    # of the whole series may not: the ratios are the medians of each round's pair.
    for a, b in ((ours, text), (ours, empty), (text, empty)):
        print(f"  {a} / {b} (emparejadas por ronda): tiempo {paired(times[a], times[b]):.2f}x, "
              f"CPU {paired(cpus[a], cpus[b]):.2f}x, memoria {paired(peaks[a], peaks[b]):.2f}x")


def count_instructions(bin_dir, env, cwd):
    """Instructions each program executes in user space up to its first paint, by callgrind."""
    counts = {}
    for name, exe in PROGRAMS:
        result = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                                 os.path.abspath(os.path.join(bin_dir, exe))],
                                env=env, cwd=cwd, capture_output=True, text=True, timeout=600)
        found = re.search(r"Collected : (\d+)", result.stderr)
        if result.returncode != 0 or not found:
            raise SystemExit(f"callgrind no contó {exe}: {result.stderr[-400:]}")
        counts[name] = int(found.group(1))
    ours, text, empty = (name for name, _ in PROGRAMS)
    print("\nInstrucciones hasta la primera pintura (callgrind, offscreen; no dependen de la velocidad de la máquina):")
    for name, _ in PROGRAMS:
        print(f"  {name:<18} {counts[name] / 1e6:8.1f} M")
    for a, b in ((ours, text), (ours, empty), (text, empty)):
        print(f"  {a} / {b}: {counts[a] / counts[b]:.2f}x")


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin-dir", default=os.path.join(
        os.environ.get("NUXA_BUILD_DIR", os.path.join(root, "build")), "bin"))
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--platform", choices=("offscreen", "xcb", "both"), default="both")
    options = parser.parse_args()

    platforms = ["offscreen", "xcb"] if options.platform == "both" else [options.platform]
    if "xcb" in platforms and not all(shutil.which(t) for t in ("Xvfb", "openbox", "xprop")):
        if options.platform == "xcb":
            raise SystemExit("Faltan Xvfb, openbox o xprop (scripts/deps.sh test)")
        print("Sin Xvfb, openbox o xprop: solo offscreen")
        platforms.remove("xcb")

    with tempfile.TemporaryDirectory(prefix="nuxa-startup-") as work:
        # An empty current directory and home: no settings file is read, none of the user's.
        home = os.path.join(work, "home")
        runtime = os.path.join(work, "runtime")
        for folder in (home, runtime):
            os.makedirs(folder, mode=0o700)
        base_env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
                    "XDG_RUNTIME_DIR": runtime, "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8",
                    "DBUS_SESSION_BUS_ADDRESS": "disabled:"}
        for platform in platforms:
            env = dict(base_env, QT_QPA_PLATFORM=platform)
            helpers = start_x(work, env) if platform == "xcb" else []
            try:
                times, cpus, peaks = measure(options.bin_dir, env, options.runs, work)
            finally:
                for helper in helpers:
                    helper.terminate()
                    helper.wait()
            report(platform, options.runs, times, cpus, peaks)
        if shutil.which("valgrind"):
            count_instructions(options.bin_dir, dict(base_env, QT_QPA_PLATFORM="offscreen"), work)
        else:
            print("\nSin valgrind: no se cuentan instrucciones")


if __name__ == "__main__":
    sys.exit(main())
