#!/usr/bin/env python3
"""Pictures of the game records for docs/screenshots/: a client under Xvfb
against the local server on a free loopback port, driven through the control
protocol (docs/control.md), plays two games against a bot, then: the lobby's
recent games, and one of them replayed on the table with its controls.

    tools/replay-screenshots.py [build/debug/marigold]
"""
import time

import shots

ROW = "screens/DashboardUI/RecentGamesUI/Obj/rows/row0/"


def play_game(client):
    client.start_bot_game()
    deadline = time.time() + 180
    seen = len(client.events)
    while time.time() < deadline:
        if client.count("userWinner", since=seen):
            break
        client.play_step()
        client.advance(0.25)
    else:
        raise RuntimeError("the game did not end")
    client.advance(1.0)
    client.click("menu")
    client.screen("DashboardUI")
    client.advance(1.0)


def main():
    # No plain video after leaving a table: these pictures are of the records.
    server_config = {"ads": {"placements": {"video": {"fillRate": 0}}}}
    with shots.scratch() as data, shots.local_server(data, time_scale=0.05, config=server_config) as url, \
            shots.Client(shots.binary_arg(), url, "shots-replay", shots.folder(data, "a")) as a:
        a.sign_in()
        for _ in range(2):
            play_game(a)

        a.click("playclose", must=False)  # the play panel stays open from the last game
        a.advance(0.4)
        a.click("recentGames")
        a.advance(0.6)
        a.shot("recent-games.png")
        a.click(path=ROW + "replay")
        a.advance(0.2)
        a.advance(5.0)
        a.click("replayPause")
        a.advance(1.5)
        a.shot("replay-controls.png")
        a.click("replayExit")
        a.advance(0.5)


if __name__ == "__main__":
    main()
