#!/usr/bin/env python3
"""What the client costs at rest and in a live game, beside a bare SDL window
presenting 60 frames a second: CPU of the whole process (utime + stime from
/proc) over a window, with SDL's dummy audio driver (a device is open).

    bench/idle_cpu.py [--runs 3] [--window 20] [--client build/release/marigold ...] [--bare build/release/bare_window]

Starts Xvfb on a free display and the game server (--no-encrypt, bots fill a
table after a second, turns never taken from a seat for good) on a free
loopback port, and stops both. Each client (default build/release/marigold;
give two to compare builds) is driven over its control channel: past the
sign-in to the lobby, measured there ("lobby"), then "Play Online" on a
table of two at the lowest stake, measured while the game runs ("table": the
local player never acts, so the server plays its turns when they run out).
The bare window runs for the same window. RUNS rounds, rotating who goes
first; prints every run and the medians with the ratios to the bare window.
"""
import argparse
import json
import os
import re
import select
import signal
import statistics
import subprocess
import sys
import tempfile
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def start_xvfb():
    r, w = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    with os.fdopen(r) as f:
        display = f.readline().strip()
    return proc, ":" + display


def start_server(work):
    cfg = os.path.join(work, "server.json")
    with open(cfg, "w") as f:
        json.dump({"tables": {"botWaitSeconds": 1, "maxAutoTurns": 100000, "nextGameSeconds": 600}}, f)
    proc = subprocess.Popen(["node", os.path.join(TOP, "server/src/main.js"), "--port", "0", "--data-dir",
                             os.path.join(work, "server"), "--no-encrypt", "--log-level", "warn", "--config", cfg],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = proc.stdout.readline()
    m = re.match(r"LISTENING (\d+)", line)
    if not m:
        sys.exit("idle_cpu: the server did not start")
    return proc, int(m.group(1))


class Client:
    def __init__(self, path, port, env, work):
        data = tempfile.mkdtemp(dir=work)
        with open(os.path.join(data, "device.json"), "w") as f:
            f.write('{"consentGiven":1}')
        url = f"http://127.0.0.1:{port}"
        overlay = os.path.join(data, "config.json")
        with open(overlay, "w") as f:
            json.dump({"internetCheckUrl": url + "/ping", "uploadImgpaths": [url + "/"] * 3,
                       "facebookLoginBase": url + "/fb/", "graphBase": url + "/graph/"}, f)
        self.proc = subprocess.Popen([path, "--control", "--data-dir", data, "--server", url, "--config", overlay,
                                      "--device-id", "idle-" + os.path.basename(data)],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     env=env, text=True, bufsize=1)
        self.events = []
        self.next_id = 0
        self.pending = b""

    def _read(self, timeout):
        # Lines are split here, from the pipe's raw bytes: a buffered reader may hold
        # a second line that arrived with the first while select() sees an empty pipe.
        end = time.monotonic() + timeout
        while b"\n" not in self.pending:
            left = end - time.monotonic()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if not ready:
                return None
            chunk = os.read(self.proc.stdout.fileno(), 65536)
            if not chunk:
                raise RuntimeError("the client ended")
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        return json.loads(line)

    def call(self, command):
        self.next_id += 1
        command["id"] = self.next_id
        self.proc.stdin.write(json.dumps(command) + "\n")
        while True:
            e = self._read(10)
            if e is None:
                raise RuntimeError(f"no reply to {command}")
            if e.get("id") == self.next_id and e.get("event") in ("ok", "error"):
                return e
            self.events.append(e)

    def until(self, pred, timeout=20):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            for i, e in enumerate(self.events):
                if pred(e):
                    del self.events[: i + 1]
                    return e
            e = self._read(0.2)
            if e is not None:
                self.events.append(e)
        raise RuntimeError("timed out waiting for an event")

    def click(self, action, must=True):
        r = self.call({"cmd": "click", "action": action})
        if must and r["event"] != "ok":
            raise RuntimeError(f"click {action}: {r.get('message')}")
        return r["event"] == "ok"

    def dismiss(self):
        for _ in range(3):
            if not self.click("button0", must=False):
                break
            time.sleep(0.4)

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def measure(pid, seconds):
    a, t0 = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    return (cpu_seconds(pid) - a) / (time.monotonic() - t0) * 100


def run_client(path, port, env, work, window):
    c = Client(path, port, env, work)
    try:
        c.until(lambda e: e.get("event") == "ready")
        c.until(lambda e: e.get("event") == "screen" and e.get("name") == "LoginUI")
        time.sleep(0.6)
        c.dismiss()
        c.click("accept")
        c.click("login")
        c.until(lambda e: e.get("event") == "screen" and e.get("name") == "DashboardUI")
        time.sleep(1.0)
        c.dismiss()
        time.sleep(4.0)  # the lobby's opening moves and sounds end
        lobby = measure(c.proc.pid, window)
        c.click("playnow", must=False)
        c.click("online")
        time.sleep(0.4)
        c.click("players0")
        c.click("ludo")
        c.until(lambda e: e.get("event") == "message" and e.get("en") == "GT")
        c.until(lambda e: e.get("event") == "message" and e.get("en") == "UTS", timeout=40)
        table = measure(c.proc.pid, window)
        return lobby, table
    finally:
        c.stop()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--window", type=float, default=20)
    ap.add_argument("--client", action="append")
    ap.add_argument("--bare", default=os.path.join(TOP, "build/release/bare_window"))
    args = ap.parse_args()
    clients = args.client or [os.path.join(TOP, "build/release/marigold")]
    work = tempfile.mkdtemp(prefix="marigold-idle.")
    xvfb, display = start_xvfb()
    server, port = start_server(work)
    env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy")
    env.pop("SDL_VIDEODRIVER", None)
    results = {"bare 60 fps": []}
    for i in range(len(clients)):
        results[f"client {i + 1}"] = []
    try:
        for run in range(args.runs):
            order = ["bare"] + list(range(len(clients)))
            order = order[run % len(order):] + order[: run % len(order)]
            for who in order:
                if who == "bare":
                    p = subprocess.Popen([args.bare, "--seconds", str(args.window + 3)], env=env,
                                         stderr=subprocess.DEVNULL)
                    time.sleep(1.5)
                    pct = measure(p.pid, args.window)
                    p.wait()
                    results["bare 60 fps"].append(pct)
                    print(f"  run {run + 1} bare window at 60 fps: {pct:.2f} % of a core", flush=True)
                else:
                    lobby, table = run_client(clients[who], port, env, work, args.window)
                    results[f"client {who + 1}"].append((lobby, table))
                    print(f"  run {run + 1} client {who + 1} ({clients[who]}): lobby {lobby:.2f} %, "
                          f"table {table:.2f} % of a core", flush=True)
    finally:
        server.terminate()
        server.wait()
        xvfb.terminate()
        xvfb.wait()
        subprocess.run(["rm", "-rf", work])
    bare = statistics.median(results["bare 60 fps"])
    print(f"\n{args.runs} runs, {args.window:.0f} s windows, medians (% of a core)")
    print(f"bare window at 60 fps: {bare:.2f}")
    for i, path in enumerate(clients):
        v = results[f"client {i + 1}"]
        lobby = statistics.median(x for x, _ in v)
        table = statistics.median(y for _, y in v)
        print(f"client {i + 1} ({path}): idle lobby {lobby:.2f}, live table {table:.2f} ({table / bare:.2f} x the bare window)")


if __name__ == "__main__":
    main()
