#!/usr/bin/env python3
"""Pictures of the dice proof for docs/screenshots/: one client under Xvfb
against the local server on a free loopback port (a two-seat table against a
bot), driven through the control protocol (docs/control.md). The table with
its commitment label a few rolls in, then the result with "Dice verified".

    tools/fair-dice-screenshots.py [build/debug/marigold]
"""
import time

import shots


def main():
    # No plain video after the result: these pictures are of the table and the result.
    server_config = {"ads": {"placements": {"video": {"fillRate": 0}}}}
    with shots.scratch() as data, shots.local_server(data, time_scale=0.05, config=server_config) as url, \
            shots.Client(shots.binary_arg(), url, "shots-dice", shots.folder(data, "a")) as client:
        client.sign_in()
        client.start_bot_game()
        client.screen("LPlayUI")

        table_shot = False
        deadline = time.time() + 240
        while time.time() < deadline:
            if client.count("userWinner"):
                break
            if client.count("RD") >= 6 and not table_shot:
                client.advance(0.6)
                client.shot("fair-dice-table.png")
                table_shot = True
            client.play_step()
            client.advance(0.25)
        else:
            raise RuntimeError("no result in time")
        client.advance(1.0)  # the result's fade
        client.shot("fair-dice-verified.png")


if __name__ == "__main__":
    main()
