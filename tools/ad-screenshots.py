#!/usr/bin/env python3
"""Screenshots of the ad player: the lobby's rewarded video, mid-play, in a real window under Xvfb.

Starts the local server on a free loopback port and the client (--control --hand-clock), signs in,
waits for the rewarded placement to fill and plays it.
  tools/ad-screenshots.py [BUILD_DIR or build/debug/marigold] [WIDTHxHEIGHT] [OUTPUT_PNG]
(default: build/debug, 450x800, docs/screenshots/ad-player.png)
"""
import os
import sys

import shots

SIZE = tuple(int(v) for v in (sys.argv[2] if len(sys.argv) > 2 else "450x800").split("x"))
OUT = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else os.path.join(shots.SHOTS, "ad-player.png")


def drive(c):
    c.sign_in(settle=0)
    c.wait_state(lambda s: s["ads"]["ready"].get("rewardedVideo"))
    c.advance(0.5)
    c.click("videoSeen")
    c.wait_state(lambda s: s["ads"]["player"]["loaded"])
    # Real time runs the player; the hand clock moves it.
    c.advance(2.3)
    c.shot(OUT)


def main():
    with shots.scratch() as data, shots.local_server(data) as url, \
            shots.Client(shots.binary_arg(), url, "ad-screenshots", shots.folder(data, "client"), size=SIZE) as client:
        drive(client)


if __name__ == "__main__":
    main()
