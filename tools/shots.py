"""What the screenshot tools share: the local server on a free loopback port and a
client under Xvfb (or headless) driven through the control protocol (docs/control.md).

    import shots
    with shots.scratch() as data, shots.local_server(data) as url:
        with shots.Client(shots.binary_arg(), url, "shots-me", shots.folder(data, "a")) as c:
            c.sign_in()
            c.shot("lobby.png")
"""
import contextlib
import json
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SHOTS = os.path.join(ROOT, "docs", "screenshots")
DEFAULT_BINARY = os.path.join(ROOT, "build", "debug", "marigold")


def binary_arg(index=1):
    """The client named on the command line: the binary itself or the build folder that holds it."""
    given = sys.argv[index] if len(sys.argv) > index else DEFAULT_BINARY
    return os.path.join(given, "marigold") if os.path.isdir(given) else given


@contextlib.contextmanager
def scratch():
    """A throwaway folder for the server's and the clients' data."""
    data = tempfile.mkdtemp(prefix="marigold-shots-")
    try:
        yield data
    finally:
        shutil.rmtree(data, ignore_errors=True)


def folder(data, name):
    path = os.path.join(data, name)
    os.makedirs(path, exist_ok=True)
    return path


@contextlib.contextmanager
def local_server(data, time_scale=None, config=None):
    """Runs server/src/main.js on a free loopback port with its data under data/server; yields its URL."""
    args = ["node", os.path.join(ROOT, "server", "src", "main.js"), "--port", "0",
            "--data-dir", os.path.join(data, "server")]
    if time_scale is not None:
        args += ["--time-scale", str(time_scale)]
    if config is not None:
        path = os.path.join(data, "server.json")
        with open(path, "w") as f:
            json.dump(config, f)
        args += ["--config", path]
    server = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        port = None
        for _ in range(200):
            line = server.stdout.readline()
            if not line:
                break
            found = re.search(r"LISTENING (\d+)", line)
            if found:
                port = found.group(1)
                break
        if not port:
            raise RuntimeError("the server did not say its port")
        # The rest of its log is read and dropped, so a full pipe never stops it.
        threading.Thread(target=lambda: server.stdout.read(), daemon=True).start()
        yield "http://127.0.0.1:" + port
    finally:
        server.terminate()
        server.wait(10)


class Client:
    """One client in its own data folder, started with --control --hand-clock; returns once it is ready."""

    def __init__(self, binary, server_url, device, folder, size=(720, 1280), headless=False):
        width, height = size
        overlay = os.path.join(folder, "config.json")
        with open(overlay, "w") as f:
            json.dump({"internetCheckUrl": server_url + "/ping",
                       "uploadImgpaths": [server_url + "/"] * 3,
                       "facebookLoginBase": server_url + "/fb/", "graphBase": server_url + "/graph/",
                       "window": {"title": "Marigold", "width": width, "height": height}}, f)
        device_file = os.path.join(folder, "device.json")
        if not os.path.exists(device_file):  # a folder used before keeps what the client saved there
            with open(device_file, "w") as f:
                f.write('{"consentGiven":1}')
        args = [binary, "--control", "--hand-clock", "--data-dir", folder, "--server", server_url,
                "--device-id", device, "--config", overlay]
        if headless:
            args.insert(1, "--headless")
        else:
            args = ["xvfb-run", "-a", "-s", "-screen 0 %dx%dx24" % (width, height)] + args
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
        self.buffer = b""
        self.events = []
        self.cursor = 0
        self.next_id = 0
        try:
            while self.read().get("event") != "ready":
                pass
        except Exception:
            self.proc.kill()
            raise
        self.cursor = len(self.events)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.quit()

    def read(self, timeout=60):
        # Read the pipe ourselves: a buffered reader would hide lines from select().
        fd = self.proc.stdout.fileno()
        while b"\n" not in self.buffer:
            ready, _, _ = select.select([fd], [], [], timeout)
            if not ready:
                raise TimeoutError("the client said nothing")
            chunk = os.read(fd, 65536)
            if not chunk:
                raise RuntimeError("the client ended")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        event = json.loads(line)
        self.events.append(event)
        return event

    def call(self, **command):
        self.next_id += 1
        command["id"] = self.next_id
        self.proc.stdin.write(json.dumps(command) + "\n")
        self.proc.stdin.flush()
        while True:
            event = self.read()
            if event.get("id") == self.next_id and event.get("event") in ("ok", "error"):
                return event

    def state(self):
        return self.call(cmd="snapshot", scene=False)["state"]

    def click(self, action=None, path=None, must=True):
        reply = self.call(cmd="click", **({"action": action} if action else {"path": path}))
        if must and reply["event"] != "ok":
            raise RuntimeError(f"click {action or path}: {reply}")
        return reply

    def type(self, path, text):
        return self.call(cmd="type", path=path, text=text)

    def advance(self, seconds):
        self.call(cmd="advance", seconds=seconds, step=0.05)

    def wait_event(self, match, seconds=15, anywhere=False):
        """The first event after the last one waited for (anywhere: since the start) that matches."""
        deadline = time.time() + seconds
        while time.time() < deadline:
            for i in range(0 if anywhere else self.cursor, len(self.events)):
                if match(self.events[i]):
                    self.cursor = max(self.cursor, i + 1)
                    return self.events[i]
            self.advance(0.1)  # the server's messages arrive in real time, the game's clock waits for them
            time.sleep(0.02)
        raise RuntimeError("waited in vain")

    def wait_state(self, fits, seconds=15):
        """Moves the clock until the snapshot's state fits."""
        deadline = time.time() + seconds
        while time.time() < deadline:
            if fits(self.state()):
                return
            self.advance(0.1)
            time.sleep(0.02)
        raise RuntimeError("waited in vain")

    def message(self, en, seconds=15, test=lambda e: True, anywhere=False):
        return self.wait_event(lambda e: e.get("event") == "message" and e.get("en") == en and test(e),
                               seconds, anywhere)

    def count(self, en, since=0):
        """How many messages named en came in since the event numbered since."""
        return sum(1 for e in self.events[since:] if e.get("event") == "message" and e.get("en") == en)

    def screen(self, name):
        return self.wait_event(lambda e: e.get("event") == "screen" and e.get("name") == name)

    def sign_in(self, settle=0.5):
        self.screen("LoginUI")
        self.advance(0.6)
        for _ in range(3):
            if self.click(action="button0", must=False)["event"] != "ok":
                break
            self.advance(0.4)
        self.click("accept")
        self.click("login")
        self.screen("DashboardUI")
        if settle:
            self.advance(settle)

    def leave_table(self):
        self.click(path="screens/LPlayUI/topBar/back")
        self.advance(0.5)
        self.click(path="screens/LPlayUI/QuitAlertUI/Obj/yesBtn")
        self.screen("DashboardUI")
        self.advance(0.5)

    def start_bot_game(self):
        """A two-seat online table, filled with a bot."""
        self.click("playnow", must=False)  # the play panel may still be open from the last game
        self.click("online")
        self.advance(0.4)
        self.click("players0")
        self.click("ludo")
        self.message("GT")

    def play_step(self):
        """Rolls when the dice is free, else picks the offered token with the lowest number."""
        table = self.state()["table"]
        if table.get("isDiceEnable"):
            self.call(cmd="key", key="space")
        elif table.get("isMyTurn") and not table.get("ispinMoving"):
            hinted = [t for t in table.get("tokens", []) if t.get("hint")]
            if hinted:
                self.click(path=min(hinted, key=lambda t: t["token"])["path"], must=False)

    def shot(self, name):
        """Writes a picture: name is under docs/screenshots/ unless it is a full path."""
        path = os.path.join(SHOTS, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        reply = self.call(cmd="screenshot", path=path)
        if reply["event"] != "ok":
            raise RuntimeError(f"screenshot {name}: {reply}")
        print("wrote", os.path.relpath(path, ROOT))
        return path

    def quit(self):
        try:
            self.call(cmd="quit")
            self.proc.wait(10)
        except Exception:
            self.proc.kill()
