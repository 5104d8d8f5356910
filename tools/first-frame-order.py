#!/usr/bin/env python3
"""Writes src/app/first_frame.ld: the functions the client runs before its
first frame, which the release link places together at the front of the code.

    tools/first-frame-order.py [build/release/marigold] [--runs 3]

The start-up's code is otherwise spread over half of the binary's pages, and
the kernel maps file pages 64 KiB at a time around each one touched, so the
first frame held about twice the code it runs. The list comes from one start
under valgrind's callgrind (Xvfb, a fresh data folder, SDL's dummy audio),
dumped when the client logs its first frame; the start-up takes slightly
different paths from start to start, so it is the union of a few. A name the code no longer has
matches nothing and costs nothing, so a stale list only places less; run this
again after large changes to the start-up and compare with bench/startup.py.
The binary profiled must be linked without the list:

    cmake --preset release -B build/release-unordered -DMARIGOLD_FIRST_FRAME_ORDER=OFF
    cmake --build build/release-unordered --target marigold -j 3
    tools/first-frame-order.py build/release-unordered/marigold
"""
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "bench"))
import startup  # noqa: E402  (its Xvfb helper)

OUT = os.path.join(ROOT, "src", "app", "first_frame.ld")


def profile(binary, work):
    xvfb, display = startup.start_xvfb()
    out = os.path.join(work, "callgrind.out")
    data = tempfile.mkdtemp(dir=work)
    try:
        env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy")
        cmd = ["valgrind", "--tool=callgrind", "--demangle=no", "--callgrind-out-file=" + out, binary,
               "--server", "http://127.0.0.1:9", "--data-dir", data]
        proc = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        try:
            for line in proc.stderr:
                if "first frame drawn" in line:
                    subprocess.run(["callgrind_control", "--dump=first-frame", str(proc.pid)],
                                   capture_output=True, timeout=120)
                    break
            else:
                sys.exit("first-frame-order: the client drew no first frame")
            time.sleep(1)
        finally:
            proc.send_signal(signal.SIGTERM)
            proc.wait(timeout=120)
    finally:
        xvfb.terminate()
        xvfb.wait()
    dumps = sorted(f for f in os.listdir(work) if f.startswith("callgrind.out."))
    if not dumps:
        sys.exit("first-frame-order: callgrind wrote no dump")
    return os.path.join(work, dumps[0])


def functions(dump, binary, seen):
    """Adds the binary's functions with a cost (or called) in the dump to `seen`, in the order first seen."""
    names = {"ob": {}, "fn": {}}

    def name(kind, value):
        m = re.match(r"\((\d+)\)(?: (.*))?$", value)
        if not m:
            return value
        if m.group(2) is not None:
            names[kind][m.group(1)] = m.group(2)
        return names[kind].get(m.group(1))

    ours = os.path.realpath(binary)
    ob, callee_ob = None, None
    for line in open(dump, errors="replace"):
        line = line.rstrip("\n")
        if line.startswith("ob="):
            ob = name("ob", line[3:])
        elif line.startswith("cob="):
            callee_ob = name("ob", line[4:])
        elif line.startswith("fn=") or line.startswith("cfn="):
            fn = name("fn", line.split("=", 1)[1])
            where = ob if line.startswith("fn=") else (callee_ob or ob)
            if line.startswith("cfn="):
                callee_ob = None
            if not fn or not where or os.path.realpath(where) != ours:
                continue
            fn = re.sub(r"'\d+$", "", fn)  # callgrind's mark for a recursion level
            if fn.startswith("0x") or fn.startswith("(") or fn in seen:
                continue
            seen.append(fn)


def check_unordered(binary):
    # valgrind names only the functions of the ".text" section: in a binary linked with the list, the ones
    # placed first would be missing from the next list.
    sections = subprocess.run(["readelf", "-SW", binary], capture_output=True, text=True).stdout
    if ".text.first_frame" in sections:
        sys.exit("first-frame-order: " + binary + " was linked with the list; profile a build configured with "
                 "-DMARIGOLD_FIRST_FRAME_ORDER=OFF")


def main():
    args = sys.argv[1:]
    runs = 3
    if "--runs" in args:
        i = args.index("--runs")
        runs = int(args[i + 1])
        del args[i:i + 2]
    binary = args[0] if args else os.path.join(ROOT, "build", "release", "marigold")
    check_unordered(binary)
    found = []
    for _ in range(runs):
        with tempfile.TemporaryDirectory(prefix="marigold-order.") as work:
            functions(profile(binary, work), binary, found)
    patterns = []
    for fn in found:
        # A constructor or destructor is called by its complete-object name, an alias in the base one's section.
        for variant in (fn, fn.replace("C1E", "C2E", 1), fn.replace("C1I", "C2I", 1), fn.replace("D1E", "D2E", 1)):
            if variant not in patterns:
                patterns.append(variant)
    with open(OUT, "w") as f:
        f.write("/* Written by tools/first-frame-order.py: the code the client runs before its first frame, placed\n"
                "   together ahead of the rest (release link only). */\n")
        f.write("SECTIONS\n{\n  .text.first_frame :\n  {\n    *(.text.startup .text.startup.*)\n")
        for p in patterns:
            f.write(f"    *(.text.{p})\n")
        f.write("  }\n}\nINSERT BEFORE .text;\n")
    print(f"wrote {os.path.relpath(OUT, ROOT)}: {len(found)} functions from {runs} starts")


if __name__ == "__main__":
    main()
