#!/usr/bin/env python3
"""Screenshots of the store, the event page, the wallet, the KYC form and the payment page.

Starts the local server on a free loopback port and the client in a real window under Xvfb
(--control --hand-clock), drives both through the control protocol, and writes the pictures
to docs/screenshots/ (the payment page through headless Chromium, tests/app/payment_page.mjs).
  tools/wallet-screenshots.py [BUILD_DIR]
"""
import json
import os
import select
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "debug")
OUT = os.path.join(ROOT, "docs", "screenshots")
LOBBY = "screens/DashboardUI/"


class Client:
    def __init__(self, args):
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.buffer = b""
        self.events = []
        self.next_id = 1

    def line(self, timeout=15):
        # Read the pipe ourselves: a buffered reader would hide lines from select().
        fd = self.proc.stdout.fileno()
        while b"\n" not in self.buffer:
            ready, _, _ = select.select([fd], [], [], timeout)
            if not ready:
                raise TimeoutError("the client said nothing")
            chunk = os.read(fd, 65536)
            if not chunk:
                raise EOFError("the client ended")
            self.buffer += chunk
        text, self.buffer = self.buffer.split(b"\n", 1)
        event = json.loads(text)
        self.events.append(event)
        return event

    def call(self, **command):
        command["id"] = self.next_id
        self.next_id += 1
        self.proc.stdin.write(json.dumps(command) + "\n")
        self.proc.stdin.flush()
        while True:
            event = self.line()
            if event.get("id") == command["id"]:
                return event

    def advance(self, seconds):
        self.call(cmd="advance", seconds=seconds, step=0.05)

    def until(self, event, match=lambda e: True, seconds=15):
        seen = 0
        deadline = time.time() + seconds
        while time.time() < deadline:
            for e in self.events[seen:]:
                if e.get("event") == event and match(e):
                    self.events.remove(e)
                    return e
            seen = len(self.events)
            self.advance(0.1)
            time.sleep(0.02)
        raise TimeoutError("no " + event)

    def shot(self, name):
        reply = self.call(cmd="screenshot", path=os.path.join(OUT, name))
        if reply.get("event") != "ok":
            raise RuntimeError(reply)
        print("wrote docs/screenshots/" + name)


def main():
    os.makedirs(OUT, exist_ok=True)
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
                           "window": {"title": "Marigold", "width": 720, "height": 1280}}, f)
            common = ["--control", "--hand-clock", "--data-dir", client_data, "--server", url,
                      "--device-id", "screenshots", "--config", overlay]
            client = Client(["xvfb-run", "-a", "-s", "-screen 0 720x1280x24", os.path.join(BUILD, "marigold")] + common)
            try:
                drive(client)
            finally:
                client.call(cmd="quit")
                client.proc.wait(timeout=10)
            # The payment page: a headless client (signed in again from the same folder) names its address
            # instead of handing it to the desktop's browser.
            client = Client([os.path.join(BUILD, "marigold"), "--headless"] + common)
            try:
                pay(client)
            finally:
                client.call(cmd="quit")
                client.proc.wait(timeout=10)
        finally:
            server.terminate()
            server.wait()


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
    c.until("message", lambda e: e.get("en") == "getCurrentEvent")
    c.advance(1.0)

    c.call(cmd="click", action="store")
    c.advance(1.0)
    c.shot("lobby-store.png")
    c.call(cmd="click", action="event")
    c.advance(1.0)
    c.shot("lobby-event.png")
    c.call(cmd="click", action="wallet")
    c.advance(0.6)
    c.shot("wallet.png")
    c.call(cmd="click", path=LOBBY + "WalletPopup/Obj/closeBtn")
    c.advance(0.6)

    c.call(cmd="click", action="setting")
    c.advance(0.6)
    c.call(cmd="click", action="kyc")
    c.advance(0.6)
    for name, text in (("InputName", "Asha Rao"), ("InputBankName", "State Bank"), ("InputAccountNo", "123456789012"),
                       ("InputConfirmAccountNo", "123456789012"), ("InputIFSC", "SBIN0001234")):
        c.call(cmd="type", path=LOBBY + "KYCPopup/Obj/" + name, text=text)
    c.advance(0.2)
    c.shot("kyc-form.png")
    c.call(cmd="click", path=LOBBY + "KYCPopup/Obj/closeBtn")
    c.advance(0.6)

    c.call(cmd="click", action="wallet")
    c.advance(0.6)
    c.call(cmd="click", path=LOBBY + "WalletPopup/Obj/deposit")
    c.advance(0.6)
    c.call(cmd="click", path=LOBBY + "DepositPopup/Obj/methods/upi")
    c.call(cmd="type", path=LOBBY + "DepositPopup/Obj/InputAmount", text="250")
    c.advance(0.2)
    c.shot("deposit-form.png")


def pay(c):
    c.until("ready")
    c.until("screen", lambda e: e["name"] == "DashboardUI")
    c.advance(1.0)
    c.call(cmd="click", action="wallet")
    c.advance(0.6)
    c.call(cmd="click", path=LOBBY + "WalletPopup/Obj/deposit")
    c.advance(0.6)
    c.call(cmd="click", path=LOBBY + "DepositPopup/Obj/methods/upi")
    c.call(cmd="type", path=LOBBY + "DepositPopup/Obj/InputAmount", text="250")
    c.call(cmd="click", path=LOBBY + "DepositPopup/Obj/depositBtn")
    opened = c.until("browser")
    subprocess.run(["node", os.path.join(ROOT, "tests", "app", "payment_page.mjs"), opened["url"],
                    os.path.join(OUT, "payment-page.png")], check=True, stdout=subprocess.DEVNULL)
    print("wrote docs/screenshots/payment-page.png")


if __name__ == "__main__":
    main()
