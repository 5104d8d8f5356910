#!/usr/bin/env python3
"""Start-up of the client beside a bare SDL window: the time from starting the
process to its first frame on the screen, and its resident memory then.

    bench/startup.py [--runs 7] [--client build/release/marigold ...] [--bare build/release/bare_window]
                     [--fresh-cache] [--settle 0.3]

Starts Xvfb on a free display (and stops it), then runs, in turn and RUNS
times each (rotating who goes first): the bare window with the software
renderer, the bare window with the GL renderer, and every --client given
(default build/release/marigold; give two to compare builds). Each program
logs "first frame drawn (N KiB resident)" on stderr after its first present;
the clock runs from the spawn until that line arrives. The client runs with a
fresh data folder (its consent dialog is the first screen), SDL's dummy audio
driver, and is stopped right after. Prints every run, then the medians and
the ratios to the bare windows.

The client keeps the rasters of its vector art in the user's cache folder, so
every run but the first finds the first screen's backdrop there; with
--fresh-cache each client run gets an empty cache folder (XDG_CACHE_HOME) and
rasterises it again, as a first start after installing does.

Between two programs the bench waits --settle seconds: the X server is still
tearing down the last one (the GL window's above all) when it returns, and
without the pause whoever came next started 10-20 ms slower.
"""
import argparse
import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LINE = re.compile(r"first frame drawn \((\d+) KiB resident\)")


def start_xvfb():
    r, w = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    with os.fdopen(r) as f:
        display = f.readline().strip()
    if not display:
        proc.kill()
        sys.exit("startup: Xvfb did not start")
    return proc, ":" + display


def first_frame(cmd, env, timeout=20.0):
    start = time.monotonic()
    proc = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        deadline = start + timeout
        for line in proc.stderr:
            m = LINE.search(line)
            if m:
                return (time.monotonic() - start) * 1000.0, int(m.group(1)) / 1024.0
            if time.monotonic() > deadline:
                break
        raise RuntimeError(f"{cmd[0]} drew no first frame")
    finally:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--client", action="append")
    ap.add_argument("--bare", default=os.path.join(TOP, "build/release/bare_window"))
    ap.add_argument("--fresh-cache", action="store_true", help="an empty cache folder for every client run")
    ap.add_argument("--settle", type=float, default=0.3, help="seconds of quiet between two programs")
    args = ap.parse_args()
    clients = args.client or [os.path.join(TOP, "build/release/marigold")]
    for path in clients + [args.bare]:
        if not os.access(path, os.X_OK):
            sys.exit(f"startup: {path} is missing; build the release preset")

    xvfb, display = start_xvfb()
    work = tempfile.mkdtemp(prefix="marigold-startup.")
    env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy")
    env.pop("SDL_VIDEODRIVER", None)
    programs = [("bare software", [args.bare, "--renderer", "software"]), ("bare gl", [args.bare, "--renderer", "gpu"])]
    for i, path in enumerate(clients):
        label = "client" if len(clients) == 1 else f"client {i + 1} ({path})"
        programs.append((label, [path, "--server", "http://127.0.0.1:9"]))
    results = {label: [] for label, _ in programs}
    try:
        for run in range(args.runs):
            order = programs[run % len(programs):] + programs[:run % len(programs)]
            for label, cmd in order:
                full = list(cmd)
                run_env = env
                if full[0] != args.bare:
                    full += ["--data-dir", tempfile.mkdtemp(dir=work)]
                    if args.fresh_cache:
                        run_env = dict(env, XDG_CACHE_HOME=tempfile.mkdtemp(dir=work))
                time.sleep(args.settle)
                ms, mib = first_frame(full, run_env)
                results[label].append((ms, mib))
                print(f"  run {run + 1} {label}: first frame {ms:.1f} ms, {mib:.1f} MiB resident", flush=True)
    finally:
        xvfb.terminate()
        xvfb.wait()
        subprocess.run(["rm", "-rf", work])

    med = {label: (statistics.median(m for m, _ in v), statistics.median(r for _, r in v)) for label, v in results.items()}
    sw, gl = med["bare software"], med["bare gl"]
    print(f"\n{args.runs} runs each, medians")
    print(f"{'program':<40}{'first frame ms':>16}{'RSS MiB':>10}{'x bare sw':>12}{'x bare gl':>12}")
    for label, (ms, mib) in med.items():
        print(f"{label:<40}{ms:>16.1f}{mib:>10.1f}{ms / sw[0]:>8.2f}/{mib / sw[1]:<4.2f}{ms / gl[0]:>7.2f}/{mib / gl[1]:.2f}")


if __name__ == "__main__":
    main()
