// Who is online, as friends see it, and the "UserLoginStatus" pushes that tell them. A player counts as
// online from sign-in until a grace period after the connection went: a reconnect within it changes
// nothing anyone sees. The pushes go to the player's online friends only. In a cluster (cluster/presence.js)
// a player connected to, or in grace on, another process counts too, and each change is told by one
// process: the one where the player's first connection came or last one went.
import { reply } from './envelope.js';

export function createPresence(app) {
  const { store, clock, config } = app;
  const grace = new Map(); // users.id -> { timer (of the "gone offline" push), at (when the grace began) }
  let stopped = false;
  const graceMs = () => Math.round(config.social.statusGraceSeconds * 1000 * config.tables.timeScale);

  const elsewhere = () => app.clusterPresence ?? null;
  const isPresent = (userId) => app.isOnline(userId) || grace.has(userId) || (elsewhere()?.presentElsewhere(userId) ?? false);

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
    const g = grace.get(userId);
    if (g === undefined) return false;
    clock.clearTimer(g.timer);
    grace.delete(userId);
    return true;
  }

  function startGrace(userId) {
    const at = clock.now();
    elsewhere()?.publish(userId, 'grace', at);
    const timer = clock.setTimer(() => {
      grace.delete(userId);
      elsewhere()?.publish(userId, 'off');
      // Told once: by the process whose grace began last, when it ends.
      if (!app.isOnline(userId) && !elsewhere()?.laterGraceElsewhere(userId, at)) tellFriends(userId);
    }, graceMs());
    grace.set(userId, { timer, at });
  }

  return {
    statusOf,
    isPresent,

    // Called once the player's connection is bound; `hadSession`: another connection here spoke for them.
    signedIn(userId, hadSession) {
      const wasPresent = cancelGrace(userId) || hadSession || (elsewhere()?.presentElsewhere(userId) ?? false);
      if (!hadSession) elsewhere()?.publish(userId, 'on');
      if (!wasPresent) tellFriends(userId);
    },

    // Called once the player has no connection here any more.
    signedOut(userId) {
      if (stopped || app.connectedHere(userId) || grace.has(userId)) return;
      // Still connected to another process: nothing changes for the friends.
      if (elsewhere()?.onlineElsewhere(userId)) return elsewhere().publish(userId, 'off');
      startGrace(userId);
    },

    // A player of a process that is gone (cluster/presence.js): their grace runs here.
    adopt(userId) {
      if (!stopped && !app.isOnline(userId) && !grace.has(userId)) startGrace(userId);
    },

    // The player took or left a seat (the store already says so).
    seatChanged(userId) {
      if (isPresent(userId)) tellFriends(userId);
    },

    // The server is closing: its connections go without anyone being told.
    stop() {
      stopped = true;
      for (const g of grace.values()) clock.clearTimer(g.timer);
      grace.clear();
    },
  };
}
