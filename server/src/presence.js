// Who is online, as friends see it, and the "UserLoginStatus" pushes that tell them. A player counts as
// online from sign-in until a grace period after the connection went: a reconnect within it changes
// nothing anyone sees. The pushes go to the player's online friends only.
import { reply } from './envelope.js';

export function createPresence(app) {
  const { store, clock, config } = app;
  const grace = new Map(); // users.id -> clock timer of the "gone offline" push
  let stopped = false;
  const graceMs = () => Math.round(config.social.statusGraceSeconds * 1000 * config.tables.timeScale);

  const isPresent = (userId) => app.isOnline(userId) || grace.has(userId);

  // "isOnline": 0 not online, 1 online, 2 at a table; "tbid": the table, or null.
  function statusOf(row) {
    if (!isPresent(row.id)) return { isOnline: 0, tbid: null };
    return row.tbid ? { isOnline: 2, tbid: row.tbid } : { isOnline: 1, tbid: null };
  }

  function tellFriends(userId) {
    const row = store.getById(userId);
    if (!row || row.is_bot === 1) return;
    const msg = reply('UserLoginStatus', { playerId: row.player_id, ...statusOf(row) });
    for (const friend of store.friendsOf(userId)) app.sendTo(friend.id, msg);
  }

  function cancelGrace(userId) {
    const h = grace.get(userId);
    if (h === undefined) return false;
    clock.clearTimer(h);
    grace.delete(userId);
    return true;
  }

  return {
    statusOf,
    isPresent,

    // Called once the player's connection is bound; `hadSession`: another connection spoke for them.
    signedIn(userId, hadSession) {
      if (cancelGrace(userId) || hadSession) return;
      tellFriends(userId);
    },

    // Called once the player has no connection any more.
    signedOut(userId) {
      if (stopped || app.isOnline(userId) || grace.has(userId)) return;
      grace.set(userId, clock.setTimer(() => {
        grace.delete(userId);
        if (!app.isOnline(userId)) tellFriends(userId);
      }, graceMs()));
    },

    // The player took or left a seat (the store already says so).
    seatChanged(userId) {
      if (isPresent(userId)) tellFriends(userId);
    },

    // The server is closing: its connections go without anyone being told.
    stop() {
      stopped = true;
      for (const h of grace.values()) clock.clearTimer(h);
      grace.clear();
    },
  };
}
