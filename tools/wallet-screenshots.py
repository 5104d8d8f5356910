#!/usr/bin/env python3
"""Screenshots of the store, the event page, the wallet, the KYC form and the payment page.

Starts the local server on a free loopback port and the client in a real window under Xvfb
(--control --hand-clock), drives both through the control protocol, and writes the pictures
to docs/screenshots/ (the payment page through headless Chromium, tests/app/payment_page.mjs).
  tools/wallet-screenshots.py [BUILD_DIR or build/debug/marigold]
"""
import os
import subprocess

import shots

LOBBY = "screens/DashboardUI/"


def main():
    binary = shots.binary_arg()
    with shots.scratch() as data, shots.local_server(data) as url:
        client_data = shots.folder(data, "client")
        with shots.Client(binary, url, "screenshots", client_data) as client:
            drive(client)
        # The payment page: a headless client (signed in again from the same folder) names its address
        # instead of handing it to the desktop's browser.
        with shots.Client(binary, url, "screenshots", client_data, headless=True) as client:
            pay(client)


def drive(c):
    c.sign_in(settle=0)
    c.message("getCurrentEvent", anywhere=True)  # it may come before the lobby shows
    c.advance(1.0)

    c.click("store")
    c.advance(1.0)
    c.shot("lobby-store.png")
    c.click("event")
    c.advance(1.0)
    c.shot("lobby-event.png")
    c.click("wallet")
    c.advance(0.6)
    c.shot("wallet.png")
    c.click(path=LOBBY + "WalletPopup/Obj/closeBtn")
    c.advance(0.6)

    c.click("setting")
    c.advance(0.6)
    c.click("kyc")
    c.advance(0.6)
    for name, text in (("InputName", "Asha Rao"), ("InputBankName", "State Bank"), ("InputAccountNo", "123456789012"),
                       ("InputConfirmAccountNo", "123456789012"), ("InputIFSC", "SBIN0001234")):
        c.type(LOBBY + "KYCPopup/Obj/" + name, text)
    c.advance(0.2)
    c.shot("kyc-form.png")
    c.click(path=LOBBY + "KYCPopup/Obj/closeBtn")
    c.advance(0.6)

    fill_deposit(c)
    c.advance(0.2)
    c.shot("deposit-form.png")


def fill_deposit(c):
    """The wallet's deposit form, UPI, 250."""
    c.click("wallet")
    c.advance(0.6)
    c.click(path=LOBBY + "WalletPopup/Obj/deposit")
    c.advance(0.6)
    c.click(path=LOBBY + "DepositPopup/Obj/methods/upi")
    c.type(LOBBY + "DepositPopup/Obj/InputAmount", "250")


def pay(c):
    c.screen("DashboardUI")
    c.advance(1.0)
    fill_deposit(c)
    c.click(path=LOBBY + "DepositPopup/Obj/depositBtn")
    opened = c.wait_event(lambda e: e.get("event") == "browser")
    subprocess.run(["node", os.path.join(shots.ROOT, "tests", "app", "payment_page.mjs"), opened["url"],
                    os.path.join(shots.SHOTS, "payment-page.png")], check=True, stdout=subprocess.DEVNULL)
    print("wrote docs/screenshots/payment-page.png")


if __name__ == "__main__":
    main()
