#!/usr/bin/env python3
"""Pictures of the dice proof for docs/screenshots/: one client under Xvfb
against the local server on a free loopback port (a two-seat table against a
bot), driven through the control protocol (docs/control.md). The table with
its commitment label a few rolls in, then the result with "Dice verified".

    tools/fair-dice-screenshots.py [build/debug/marigold]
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
LIST = "screens/FriendsListing/Obj/parentTransform/"
PAGE = "screens/DashboardUI/scrollSnap/content/social/card/transformObject/content/"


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


def play_step(client):
    """Rolls when the dice is free, else picks the offered token with the lowest number."""
    table = client.call(cmd="snapshot", scene=False)["state"]["table"]
    if table.get("isDiceEnable"):
        client.call(cmd="key", key="space")
    elif table.get("isMyTurn") and not table.get("ispinMoving"):
        hinted = [t for t in table.get("tokens", []) if t.get("hint")]
        if hinted:
            client.click(path=min(hinted, key=lambda t: t["token"])["path"], must=False)


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "debug", "marigold")
    data = tempfile.mkdtemp(prefix="marigold-shots-")
    # No plain video after the result: these pictures are of the table and the result.
    server_config = os.path.join(data, "server.json")
    with open(server_config, "w") as f:
        json.dump({"ads": {"placements": {"video": {"fillRate": 0}}}}, f)
    server = subprocess.Popen(["node", os.path.join(ROOT, "server", "src", "main.js"), "--port", "0",
                               "--data-dir", os.path.join(data, "server"), "--time-scale", "0.05",
                               "--config", server_config],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    client = None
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
        client = Client(binary, url, "shots-dice", folder)
        client.sign_in()
        client.click("playnow"), client.click("online"), client.advance(0.4)
        client.click("players0"), client.click("ludo")
        client.message("GT")
        client.screen("LPlayUI")

        table_shot = False
        deadline = time.time() + 240
        while time.time() < deadline:
            if any(e.get("event") == "message" and e.get("en") == "userWinner" for e in client.events):
                break
            rolls = sum(1 for e in client.events if e.get("event") == "message" and e.get("en") == "RD")
            if rolls >= 6 and not table_shot:
                client.advance(0.6)
                client.shot("fair-dice-table.png")
                table_shot = True
            play_step(client)
            client.advance(0.25)
        else:
            raise RuntimeError("no result in time")
        client.advance(1.0)  # the result's fade
        client.shot("fair-dice-verified.png")
    finally:
        if client:
            client.quit()
        server.terminate()
        server.wait(10)
        shutil.rmtree(data, ignore_errors=True)


if __name__ == "__main__":
    main()
