#!/usr/bin/env python3
"""Pictures of the game records for docs/screenshots/: a client under Xvfb
against the local server on a free loopback port, driven through the control
protocol (docs/control.md), plays two games against a bot, then: the lobby's
recent games, and one of them replayed on the table with its controls.

    tools/replay-screenshots.py [build/debug/marigold]
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SHOTS = os.path.join(ROOT, "docs", "screenshots")
ROW = "screens/DashboardUI/RecentGamesUI/Obj/rows/row0/"


class Client:
    def __init__(self, binary, server_url, device, folder):
        overlay = os.path.join(folder, "config.json")
        with open(overlay, "w") as f:
            json.dump({"internetCheckUrl": server_url + "/ping",
                       "uploadImgpaths": [server_url + "/"] * 3,
                       "facebookLoginBase": server_url + "/fb/", "graphBase": server_url + "/graph/",
                       "window": {"title": "Marigold", "width": 720, "height": 1280}}, f)
        with open(os.path.join(folder, "device.json"), "w") as f:
            f.write('{"consentGiven":1}')
        self.proc = subprocess.Popen(
            ["xvfb-run", "-a", "-s", "-screen 0 720x1280x24", binary, "--control", "--hand-clock",
             "--data-dir", folder, "--server", server_url, "--device-id", device, "--config", overlay],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.events = []
        self.cursor = 0
        self.next_id = 0
        while self.read().get("event") != "ready":
            pass
        self.cursor = len(self.events)

    def read(self):
        line = self.proc.stdout.readline()
        if not line:
            raise RuntimeError("the client ended")
        event = json.loads(line)
        self.events.append(event)
        return event

    def call(self, **command):
        self.next_id += 1
        command["id"] = self.next_id
        self.proc.stdin.write(json.dumps(command) + "\n")
        while True:
            event = self.read()
            if event.get("id") == self.next_id and event.get("event") in ("ok", "error"):
                return event

    def click(self, action=None, path=None, must=True):
        reply = self.call(cmd="click", **({"action": action} if action else {"path": path}))
        if must and reply["event"] != "ok":
            raise RuntimeError(f"click {action or path}: {reply}")
        return reply

    def advance(self, seconds):
        self.call(cmd="advance", seconds=seconds, step=0.05)

    def wait_event(self, match, seconds=15):
        deadline = time.time() + seconds
        while time.time() < deadline:
            for i in range(self.cursor, len(self.events)):
                if match(self.events[i]):
                    self.cursor = i + 1
                    return self.events[i]
            self.advance(0.1)  # the server's messages arrive in real time, the game's clock waits for them
            time.sleep(0.02)
        raise RuntimeError("waited in vain")

    def message(self, en, seconds=15, test=lambda e: True):
        return self.wait_event(lambda e: e.get("event") == "message" and e.get("en") == en and test(e), seconds)

    def screen(self, name):
        return self.wait_event(lambda e: e.get("event") == "screen" and e.get("name") == name)

    def sign_in(self):
        self.screen("LoginUI")
        self.advance(0.6)
        for _ in range(3):
            if self.click(action="button0", must=False)["event"] != "ok":
                break
            self.advance(0.4)
        self.click("accept")
        self.click("login")
        self.screen("DashboardUI")
        self.advance(0.5)

    def leave_table(self):
        self.click(path="screens/LPlayUI/topBar/back")
        self.advance(0.5)
        self.click(path="screens/LPlayUI/QuitAlertUI/Obj/yesBtn")
        self.screen("DashboardUI")
        self.advance(0.5)

    def shot(self, name):
        path = os.path.join(SHOTS, name)
        reply = self.call(cmd="screenshot", path=path)
        if reply["event"] != "ok":
            raise RuntimeError(f"screenshot {name}: {reply}")
        print("wrote", os.path.relpath(path, ROOT))

    def quit(self):
        try:
            self.call(cmd="quit")
            self.proc.wait(10)
        except Exception:
            self.proc.kill()


def play_one_step(client):
    table = client.call(cmd="snapshot", scene=False)["state"]["table"]
    if table["isDiceEnable"]:
        client.call(cmd="key", key="space")
    elif table["isMyTurn"] and not table["ispinMoving"]:
        hinted = sorted((t for t in table["tokens"] if t["hint"]), key=lambda t: t["token"])
        if hinted:
            client.click(path=hinted[0]["path"], must=False)


def play_game(client):
    client.click("playnow", must=False)
    client.click("online")
    client.advance(0.4)
    client.click("players0")
    client.click("ludo")
    client.message("GT")
    deadline = time.time() + 180
    seen = len(client.events)
    while time.time() < deadline:
        if any(e.get("event") == "message" and e.get("en") == "userWinner" for e in client.events[seen:]):
            break
        play_one_step(client)
        client.advance(0.25)
    else:
        raise RuntimeError("the game did not end")
    client.advance(1.0)
    client.click("menu")
    client.screen("DashboardUI")
    client.advance(1.0)


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "debug", "marigold")
    data = tempfile.mkdtemp(prefix="marigold-shots-")
    # No plain video after leaving a table: these pictures are of the records.
    server_config = os.path.join(data, "server.json")
    with open(server_config, "w") as f:
        json.dump({"ads": {"placements": {"video": {"fillRate": 0}}}}, f)
    server = subprocess.Popen(["node", os.path.join(ROOT, "server", "src", "main.js"), "--port", "0",
                               "--data-dir", os.path.join(data, "server"), "--time-scale", "0.05",
                               "--config", server_config],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    clients = []
    try:
        port = None
        for _ in range(200):
            line = server.stdout.readline()
            found = re.search(r"LISTENING (\d+)", line)
            if found:
                port = found.group(1)
                break
        if not port:
            raise RuntimeError("the server did not say its port")
        # The rest of its log is read and dropped, so a full pipe never stops it.
        threading.Thread(target=lambda: server.stdout.read(), daemon=True).start()
        url = "http://127.0.0.1:" + port
        folder = os.path.join(data, "a")
        os.makedirs(folder)
        a = Client(binary, url, "shots-replay", folder)
        clients.append(a)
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
    finally:
        for c in clients:
            c.quit()
        server.terminate()
        server.wait(10)
        shutil.rmtree(data, ignore_errors=True)


if __name__ == "__main__":
    main()
