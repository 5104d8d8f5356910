#!/usr/bin/env python3
"""Screenshots of the ad player: the lobby's rewarded video, mid-play, in a real window under Xvfb.

Starts the local server on a free loopback port and the client (--control --hand-clock), signs in,
waits for the rewarded placement to fill and plays it.
  tools/ad-screenshots.py [BUILD_DIR] [WIDTHxHEIGHT] [OUTPUT_PNG]
(default: build/debug, 450x800, docs/screenshots/ad-player.png)
"""
import json
import os
import runpy
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "debug")
WIDTH, HEIGHT = (int(v) for v in (sys.argv[2] if len(sys.argv) > 2 else "450x800").split("x"))
OUT = sys.argv[3] if len(sys.argv) > 3 else os.path.join(ROOT, "docs", "screenshots", "ad-player.png")

# The control client of the wallet's screenshots.
Client = runpy.run_path(os.path.join(ROOT, "tools", "wallet-screenshots.py"))["Client"]


def state(c):
    return c.call(cmd="snapshot", scene=False)["state"]


def wait_for(c, fits, seconds=15):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if fits(state(c)):
            return
        c.advance(0.1)
        time.sleep(0.02)
    raise TimeoutError("the ad did not get there")


def drive(c):
    c.until("ready")
    c.until("screen", lambda e: e["name"] == "LoginUI")
    c.advance(0.6)
    for _ in range(3):
        if c.call(cmd="click", action="button0").get("event") != "ok":
            break
        c.advance(0.4)
    c.call(cmd="click", action="accept")
    c.call(cmd="click", action="login")
    c.until("screen", lambda e: e["name"] == "DashboardUI")
    wait_for(c, lambda s: s["ads"]["ready"].get("rewardedVideo"))
    c.advance(0.5)
    reply = c.call(cmd="click", action="videoSeen")
    if reply.get("event") != "ok":
        raise RuntimeError(reply)
    wait_for(c, lambda s: s["ads"]["player"]["loaded"])
    # Real time runs the player; the hand clock moves it.
    c.advance(2.3)
    reply = c.call(cmd="screenshot", path=OUT)
    if reply.get("event") != "ok":
        raise RuntimeError(reply)
    print("wrote", OUT)


def main():
    with tempfile.TemporaryDirectory() as server_data, tempfile.TemporaryDirectory() as client_data:
        server = subprocess.Popen(["node", os.path.join(ROOT, "server", "src", "main.js"), "--port", "0",
                                   "--data-dir", server_data], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            port = None
            while port is None:
                text = server.stdout.readline()
                if not text:
                    raise RuntimeError("the server did not start")
                if text.startswith("LISTENING "):
                    port = int(text.split()[1])
            url = "http://127.0.0.1:%d" % port
            with open(os.path.join(client_data, "device.json"), "w") as f:
                f.write('{"consentGiven":1}')
            overlay = os.path.join(client_data, "config.json")
            with open(overlay, "w") as f:
                json.dump({"internetCheckUrl": url + "/ping", "uploadImgpaths": [url + "/"] * 3,
                           "window": {"title": "Marigold", "width": WIDTH, "height": HEIGHT}}, f)
            client = Client(["xvfb-run", "-a", "-s", "-screen 0 %dx%dx24" % (WIDTH, HEIGHT), os.path.join(BUILD, "marigold"),
                             "--control", "--hand-clock", "--data-dir", client_data, "--server", url,
                             "--device-id", "ad-screenshots", "--config", overlay])
            try:
                drive(client)
            finally:
                client.call(cmd="quit")
                client.proc.wait(timeout=10)
        finally:
            server.terminate()
            server.wait()


if __name__ == "__main__":
    main()
