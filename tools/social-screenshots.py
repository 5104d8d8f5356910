#!/usr/bin/env python3
"""Pictures of the friends screens for docs/screenshots/: two clients under
Xvfb against the local server on a free loopback port, driven through the
control protocol (docs/control.md). A befriends B at a private table, then:
the friends list over the table, B's invitation, A's friends page and B's
profile.

    tools/social-screenshots.py [build/debug/marigold]
"""
import shots

LIST = "screens/FriendsListing/Obj/parentTransform/"
PAGE = "screens/DashboardUI/scrollSnap/content/social/card/transformObject/content/"


def main():
    binary = shots.binary_arg()
    # No plain video after leaving a table: these pictures are of the friends screens.
    server_config = {"ads": {"placements": {"video": {"fillRate": 0}}}}
    with shots.scratch() as data, shots.local_server(data, time_scale=0.05, config=server_config) as url, \
            shots.Client(binary, url, "shots-ann", shots.folder(data, "a")) as a, \
            shots.Client(binary, url, "shots-bob", shots.folder(data, "b")) as b:
        a.sign_in()
        b.sign_in()
        b_id = b.state()["profile"]["playerId"]

        a.click("playnow"), a.click("private"), a.advance(0.4), a.click("create"), a.advance(0.4)
        a.click("players2"), a.click("ludo")
        a.message("GT")
        a.advance(0.5)
        code = str(a.state()["table"]["privateTableCode"])
        b.click("playnow"), b.click("private"), b.advance(0.4), b.click("join"), b.advance(0.4)
        b.type("screens/DashboardUI/JoinTableUI/Obj/joinTableField", code)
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


if __name__ == "__main__":
    main()
