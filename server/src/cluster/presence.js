// Who is online across the processes of a cluster, kept in memory in each of them so that app.isOnline
// stays a map lookup. Over the adapter (io.serverSideEmit), a process tells the others each change of a
// player's state there: "on" (their first connection here came), "grace" (the last one went and the
// grace before "offline" runs here), "off" (nothing here any more). A process that starts asks the
// others for all of theirs. Every process numbers its changes, so a change older than what is known
// (a snapshot and a change crossing) is dropped.
//
// A process that dies stops renewing its cluster_nodes row: at the keeper's next round every other
// process drops its players, and one of them (the first live process by id) holds their grace and
// tells their friends when it ends, as if their connections had gone there. A process that stops
// cleanly says so ("bye") and is dropped the same way at once.
//
// An "on" from another process is also a sign-in there: a connection of the same player here signs out
// unless it signed in later ("multiLogin", server.js signedInElsewhere).

// `liveNodes()`: the cluster_nodes rows now (leases.nodes()).
export function createClusterPresence(app, io, { nodeId, ttlMs, liveNodes }) {
  const { log, clock } = app;
  // other process id -> { seq, users: Map<users.id, { state: 'on' | 'grace', at }> }; `at` of a grace: when it began.
  const nodes = new Map();
  const online = new Map(); // users.id -> how many other processes have them 'on'
  const present = new Map(); // users.id -> how many other processes have them 'on' or in 'grace'
  const mine = new Map(); // what this process told the others: users.id -> { state, at }
  let seq = 0;
  let stopped = false;
  const handlers = new Map(); // kind -> fn, for share()

  const bump = (map, id, by) => {
    const n = (map.get(id) ?? 0) + by;
    if (n > 0) map.set(id, n); else map.delete(id);
  };

  function setState(node, userId, state, at = 0) {
    const was = node.users.get(userId)?.state;
    if (was === undefined && state === 'off') return;
    if (was === 'on') bump(online, userId, -1);
    if (was !== undefined) bump(present, userId, -1);
    if (state === 'off') node.users.delete(userId);
    else {
      node.users.set(userId, { state, at });
      if (state === 'on') bump(online, userId, 1);
      bump(present, userId, 1);
    }
  }

  function nodeOf(id) {
    let n = nodes.get(id);
    if (!n) nodes.set(id, (n = { seq: 0, users: new Map() }));
    return n;
  }

  // A player seated at a table here whose connection was elsewhere: with none left anywhere, the table
  // hears it as from a connection of its own (a private table still waiting closes after its grace).
  function wentOffline(userId) {
    if (!app.isOnline(userId)) app.tables.offline(userId);
  }

  // Drops a process and its players; returns who was online or in grace there.
  function forget(id) {
    const n = nodes.get(id);
    if (!n) return [];
    const users = [...n.users.keys()];
    for (const u of users) setState(n, u, 'off');
    nodes.delete(id);
    for (const u of users) wentOffline(u);
    return users;
  }

  function replaceWith(id, snapshot) {
    const n = nodeOf(id);
    if (snapshot.seq < n.seq) return;
    n.seq = snapshot.seq;
    const next = new Map(snapshot.users);
    for (const u of [...n.users.keys()]) if (!next.has(u)) setState(n, u, 'off');
    for (const [u, v] of next) if (v?.state === 'on' || v?.state === 'grace') setState(n, u, v.state, Number(v.at) || 0);
  }

  const snapshot = () => ({ node: nodeId, seq, users: [...mine] });

  io.on('presence', (msg) => {
    if (stopped || !msg || typeof msg.node !== 'string' || msg.node === nodeId || !Number.isInteger(msg.userId)
      || !Number.isInteger(msg.seq)) return;
    const known = nodes.has(msg.node);
    const n = nodeOf(msg.node);
    if (msg.seq <= n.seq) return;
    // A process we had dropped (it hung for longer than a lease) or whose greeting we missed: ask again.
    if (!known && msg.seq > 1) resync();
    n.seq = msg.seq;
    if (!['on', 'grace', 'off'].includes(msg.state)) return;
    const at = Number(msg.at) || 0;
    setState(n, msg.userId, msg.state, at);
    if (msg.state === 'on') app.signedInElsewhere(msg.userId, at, msg.node);
    else wentOffline(msg.userId);
  });
  io.on('presence:hello', (from, ack) => {
    if (stopped) return;
    // A new process knows nothing yet; what an older process of that id said is gone.
    if (typeof from === 'string' && from !== nodeId) forget(from);
    if (typeof ack === 'function') ack(snapshot());
  });
  io.on('presence:bye', (from) => {
    if (!stopped && typeof from === 'string' && from !== nodeId) adoptFrom(from);
  });
  io.on('presence:share', (kind, data) => {
    if (!stopped) handlers.get(kind)?.(data);
  });

  async function resync() {
    try {
      // Within the adapter's requestsTimeout (5 s).
      const answers = await io.serverSideEmitWithAck('presence:hello', nodeId);
      for (const a of answers) if (a && typeof a.node === 'string' && a.node !== nodeId) replaceWith(a.node, a);
    } catch (e) {
      // Some process did not answer in time: what the others said holds, its own changes follow.
      log.warn('cluster', `presence: not every process answered: ${e.message}`);
    }
  }

  // The live processes by id, from the database, so that all of them agree which is first.
  function alive(now) {
    const ids = liveNodes().filter((r) => r.aliveMs > now - ttlMs).map((r) => r.id);
    if (!ids.includes(nodeId)) ids.push(nodeId);
    return ids.sort();
  }

  // The players of a process that is gone: dropped everywhere, their grace held by the first live process.
  function adoptFrom(id) {
    let leader = false;
    try {
      leader = alive(clock.now()).filter((a) => a !== id)[0] === nodeId;
    } catch (e) {
      log.error('cluster', `presence: the processes could not be read: ${e.message}`);
    }
    const users = forget(id);
    if (users.length === 0) return;
    log.info('cluster', `presence: process ${id} is gone with ${users.length} player(s)${leader ? '; their grace runs here' : ''}`);
    if (leader) for (const u of users) app.presence.adopt(u);
  }

  return {
    // At each of the keeper's rounds: the processes whose cluster_nodes row was not renewed within a lease are gone.
    checkNodes(now) {
      if (stopped) return;
      const live = new Set(alive(now));
      for (const id of [...nodes.keys()]) if (!live.has(id)) adoptFrom(id);
    },

    onlineElsewhere: (userId) => online.has(userId),
    presentElsewhere: (userId) => present.has(userId),
    onlineCount: () => new Set([...online.keys(), ...[...mine].filter(([, v]) => v.state === 'on').map(([u]) => u)]).size,
    // Another process holds a grace of this player that began after `since` (a grace here): that one tells
    // the friends when it ends, whichever ends first. Equal times go to the higher process id.
    laterGraceElsewhere(userId, since) {
      for (const [id, n] of nodes) {
        const v = n.users.get(userId);
        if (v?.state === 'grace' && (v.at > since || (v.at === since && id > nodeId))) return true;
      }
      return false;
    },

    // This process's state of a player changed. `at`: for "on" when the player signed in (wall time: the
    // later sign-in wins), for "grace" when it began (the clock of the graces).
    publish(userId, state, at = Date.now()) {
      if (stopped) return;
      if (state === 'off') {
        if (!mine.delete(userId)) return;
      } else {
        if (mine.get(userId)?.state === state) return;
        mine.set(userId, { state, at });
      }
      seq++;
      io.serverSideEmit('presence', { node: nodeId, seq, userId, state, at });
    },

    // Small news for the other processes (an invitation, say); `on(kind, fn)` receives it.
    share(kind, data) {
      if (!stopped) io.serverSideEmit('presence:share', kind, data);
    },
    on(kind, fn) {
      handlers.set(kind, fn);
    },

    start: () => resync(),

    // A clean stop: the others take this process's players over at once.
    stop() {
      if (stopped) return;
      io.serverSideEmit('presence:bye', nodeId);
      stopped = true;
    },
  };
}
