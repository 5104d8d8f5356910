#!/usr/bin/env python3
"""Pictures of the friends screens for docs/screenshots/: two clients under
Xvfb against the local server on a free loopback port, driven through the
control protocol (docs/control.md). A befriends B at a private table, then:
the friends list over the table, B's invitation, A's friends page and B's
profile.

    tools/social-screenshots.py [build/debug/marigold]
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


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "debug", "marigold")
    data = tempfile.mkdtemp(prefix="marigold-shots-")
    # No plain video after leaving a table: these pictures are of the friends screens.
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
        folders = [os.path.join(data, n) for n in ("a", "b")]
        for folder in folders:
            os.makedirs(folder)
        a = Client(binary, url, "shots-ann", folders[0])
        clients.append(a)
        b = Client(binary, url, "shots-bob", folders[1])
        clients.append(b)
        a.sign_in()
        b.sign_in()
        b_id = b.call(cmd="snapshot", scene=False)["state"]["profile"]["playerId"]

        a.click("playnow"), a.click("private"), a.advance(0.4), a.click("create"), a.advance(0.4)
        a.click("players2"), a.click("ludo")
        a.message("GT")
        a.advance(0.5)
        code = str(a.call(cmd="snapshot", scene=False)["state"]["table"]["privateTableCode"])
        b.click("playnow"), b.click("private"), b.advance(0.4), b.click("join"), b.advance(0.4)
        b.call(cmd="type", path="screens/DashboardUI/JoinTableUI/Obj/joinTableField", text=code)
        b.click("join")
        b.message("GT")
        b.advance(0.5)
        a.message("JT")
        a.advance(0.3)
        a.click("addFriend")
        b.message("addFriend")
        b.leave_table()
        b.click("yes")
        a.message("viewFriends", test=lambda e: bool(e.get("data")))
        a.advance(0.3)

        a.click("viewFriends")
        a.advance(0.5)
        a.shot("social-friends-list.png")
        a.click(path=LIST + "friend_" + b_id + "/inviteButton")
        b.message("inviteFriend")
        b.advance(0.5)
        b.shot("social-invitation.png")
        b.click("decline")

        a.click("close")
        a.advance(0.4)
        a.leave_table()
        a.click("social")
        a.advance(1.0)
        a.shot("social-page.png")
        a.click(path=PAGE + "friend_" + b_id + "/profileImg")
        a.message("viewProfile")
        a.advance(0.5)
        a.shot("social-profile.png")
    finally:
        for c in clients:
            c.quit()
        server.terminate()
        server.wait(10)
        shutil.rmtree(data, ignore_errors=True)


if __name__ == "__main__":
    main()
