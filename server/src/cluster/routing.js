// Tables across the processes of a cluster. A table runs in the process holding its lease (leases.js); a
// player may be connected to any process. What such a player asks of their table goes to its owner as a
// socket.io server-side message over the adapter (no second transport), addressed to the owner's node id
// so that every other process drops it at once, and runs there as a local request would: the same handler,
// the same step. The owner's pushes reach the player through the player's and the table's rooms, which span
// the processes; the handler's own reply or refusal comes back here and goes out on the player's connection
// as a local one would. A request the owner does not answer within a lease (dead process, lease moving) is
// refused with a clear text or dropped with a log line; the client's "RJT" then finds the new owner.
//
// Matchmaking: an open public table is stored with its offer and free seats (tables.js listing). With no
// open table of the offer here, a free seat of one elsewhere is claimed in one conditional statement (on
// Postgres with SKIP LOCKED, so that two processes never take the same seat and neither waits on the other);
// the join then runs on the owner, and one refused because the table filled meanwhile tries the next. A
// claimed seat the owner does not give is listed again with the owner's own count.
//
// Nothing here runs for a player whose table is local, nor without a cluster: the local path reads nothing more.
import { RequestError } from '../envelope.js';

const channel = 'marigold:tables';

// The requests of a seated player, run by the owner of their table.
export const seatedRequests = new Set(['RC', 'MUK', 'tableChat', 'errorOnTurn', 'leaveTable', 'leaveClubRoom', 'RJT']);
// Dropped rather than refused when the owner does not answer: the table's own pushes or "RJT" tell the rest.
const quietRequests = new Set(['RC', 'MUK', 'tableChat', 'errorOnTurn']);

export const routingTexts = {
  notAnswering: 'The table is not answering. Please try again.',
  moving: 'The table is moving to another server. Please try again in a moment.',
};

// A full table is tried again this many times with the next open one before a new table opens here.
const joinTries = 3;

export function createTableRouting(app, { io, handlers }) {
  const { store, log, clock, leases } = app;
  const me = leases.nodeId;
  const timeoutMs = Math.max(1000, leases.ttlMs);
  const db = store.db;
  const q = {
    // The player's table and its lease, in one statement.
    seat: db.prepare(`SELECT u.tbid AS tbid, l.owner AS owner, l.expires_ms AS expires_ms FROM users u
      LEFT JOIN table_leases l ON l.table_id = u.tbid WHERE u.id = ?`),
    byCode: db.prepare(`SELECT g.id AS id, l.owner AS owner, l.expires_ms AS expires_ms FROM game_tables g
      JOIN table_leases l ON l.table_id = g.id WHERE g.code = ?`),
    // Takes a free seat of the oldest open table of the offer that a live process other than this one runs.
    // The owner writes the table's true count again when its seats change, or when it does not seat the claimer.
    claim: db.prepare(`UPDATE game_tables SET seats_free = seats_free - 1 WHERE id = (
      SELECT g.id FROM game_tables g JOIN table_leases l ON l.table_id = g.id
      WHERE g.offer = @offer AND g.seats_free > 0 AND l.owner <> @me AND l.expires_ms > @now
      ORDER BY g.rowid LIMIT 1${db.dialect === 'postgres' ? ' FOR UPDATE OF g SKIP LOCKED' : ''}) RETURNING id`),
    // The owner's own count again, after a claimed seat was not taken.
    relist: db.prepare('UPDATE game_tables SET offer = ?, seats_free = ? WHERE id = ?'),
  };
  // Postgres: an offer is locked (a session advisory lock in a key space of its own) from a last look for an
  // open table elsewhere until the table opened here is committed, so that two processes that find none at
  // the same moment do not each open one: the second waits the first's commit, looks again and finds it.
  // Nothing is awaited while it is held, so no process waits on one that waits on it.
  const offerLock = db.dialect === 'postgres' ? {
    lock: db.prepare('SELECT pg_advisory_lock(7301, hashtext(?)) AS locked'),
    unlock: db.prepare('SELECT pg_advisory_unlock(7301, hashtext(?)) AS unlocked'),
  } : null;

  function openLocked(offer, openHere) {
    const unlock = () => {
      try {
        offerLock.unlock.get(offer);
      } catch (e) {
        log.warn('cluster', `the lock of offer ${offer} was not given back: ${e.message}`);
      }
    };
    let out;
    try {
      out = openHere();
    } catch (e) {
      store.afterCommit(unlock, unlock);
      throw e;
    }
    store.afterCommit(unlock, unlock);
    return out;
  }

  // ---- this process asking ----

  let nextId = 1;
  const waiting = new Map(); // request id -> { resolve, timer }
  // Resolves with the owner's answer, or null when it gave none in time.
  function call(owner, body) {
    const rid = nextId++;
    return new Promise((resolve) => {
      const timer = setTimeout(() => {
        waiting.delete(rid);
        resolve(null);
      }, timeoutMs);
      waiting.set(rid, { resolve, timer });
      io.serverSideEmit(channel, { ...body, to: owner, from: me, rid });
    });
  }

  const live = (lease) => lease.owner && lease.owner !== me && Number(lease.expires_ms) > clock.now();

  // The table and owner last read for a player seated elsewhere, kept while the lease read is current: a
  // turn's "RC" and "MUK" then cost no read. A stale one costs no harm: an owner that no longer seats the
  // player answers "moved" and the second round reads afresh.
  const seats = new Map(); // user id -> { tbid, owner, expires_ms }
  let stored = 0;
  function seatOf(userId, fresh) {
    const known = fresh ? null : seats.get(userId);
    if (known && Number(known.expires_ms) > clock.now()) return known;
    const seat = q.seat.get(userId);
    if (seat?.tbid && seat.owner && seat.owner !== me && live(seat)) {
      seats.set(userId, seat);
      // Now and then the lapsed ones go, so that players who left leave nothing behind.
      if (++stored % 1000 === 0) for (const [id, s] of seats) if (Number(s.expires_ms) <= clock.now()) seats.delete(id);
    } else {
      seats.delete(userId);
    }
    return seat;
  }

  // A request of a seated player whose table is not here (seatedRequests; tables.tableIdOf is undefined).
  // `local()` runs it here: for a player seated nowhere, or at a table this process runs after all.
  async function forward(en, data, user, socket, local) {
    const who = { id: user.id, user_id: user.user_id, oid: user.oid, player_id: user.player_id };
    // A second round when the owner lost the table on the way: the lease names the new one by then.
    for (let round = 0; round < 2; round++) {
      const seat = seatOf(user.id, round > 0);
      if (!seat?.tbid || !seat.owner || seat.owner === me) return local();
      if (!live(seat)) return refuseOrDrop(en, user, routingTexts.moving, 'its table is moving');
      const answer = await call(seat.owner, { kind: 'request', en, data, who, socketId: socket.id });
      if (!answer) {
        seats.delete(user.id);
        return refuseOrDrop(en, user, routingTexts.notAnswering, `${seat.owner} did not answer in time`);
      }
      if (answer.moved) continue;
      if (answer.refusal) throw new RequestError(answer.refusal.message, answer.refusal.en, answer.refusal.data);
      return answer.msgs;
    }
    return refuseOrDrop(en, user, routingTexts.moving, 'its table moved');
  }

  function refuseOrDrop(en, user, text, why) {
    if (quietRequests.has(en)) {
      log.info('cluster', `dropped ${en} from ${user.user_id}: ${why}`);
      return null;
    }
    log.info('cluster', `refused ${en} from ${user.user_id}: ${why}`);
    throw new RequestError(text, en);
  }

  // A public (or event) table of `offer` open on another process, or `openHere()`.
  async function joinOffer(offer, user, openHere) {
    for (let tried = 0; tried < joinTries; tried++) {
      // Outside the open group, so that the claimed seat is committed at once and holds no row lock.
      store.flush();
      let found = q.claim.get({ offer, me, now: clock.now() });
      if (!found && offerLock) {
        offerLock.lock.get(offer);
        found = q.claim.get({ offer, me, now: clock.now() });
        if (!found) return openLocked(offer, openHere);
        offerLock.unlock.get(offer);
      }
      if (!found) break;
      const lease = leases.lease(found.id);
      if (!lease || !live({ owner: lease.owner, expires_ms: lease.expiresMs })) continue;
      const answer = await call(lease.owner, { kind: 'join', tableId: found.id, userId: user.id });
      if (!answer) {
        log.warn('cluster', `${lease.owner} did not answer a join of table ${found.id} in time`);
        continue;
      }
      if (answer.full) continue;
      return answer.refusal ?? null;
    }
    return openHere();
  }

  // A room code of no table here: looked up in the database, the join run by the table's owner.
  async function joinCode(code, user) {
    const row = q.byCode.get(code);
    const noSuch = { refusal: app.tables.texts.noSuchCode, failed: true };
    if (!row || row.owner === me) return noSuch;
    if (!live(row)) return { refusal: routingTexts.moving, failed: false };
    const answer = await call(row.owner, { kind: 'join', tableId: row.id, userId: user.id, byCode: true });
    if (!answer) return { refusal: routingTexts.notAnswering, failed: false };
    return { refusal: answer.refusal ?? null, failed: answer.failed === true };
  }

  // ---- the owner answering ----

  function answer(to, rid, body) {
    io.serverSideEmit(channel, { kind: 'answer', to, from: me, rid, ...body });
  }

  async function runRequest(m) {
    const entry = Object.hasOwn(handlers, m.en) && seatedRequests.has(m.en) ? handlers[m.en] : null;
    const who = m.who;
    if (!entry || typeof who?.id !== 'number') return log.warn('cluster', `dropped a malformed request from ${m.from}`);
    // Not seated here any more (the lease went on the way): the asker says so rather than running it.
    if (app.tables.tableIdOf(who.id) === undefined) return answer(m.from, m.rid, { moved: true });
    const [fn, needs] = entry;
    const user = needs === 'who' ? Object.freeze({ ...who }) : store.getById(who.id);
    const socket = { id: m.socketId, data: { userId: who.id, who: user }, connected: true };
    try {
      const out = await fn(app, socket, m.data, user);
      const msgs = out ? [out].flat().filter(Boolean) : [];
      store.afterCommit(() => answer(m.from, m.rid, { msgs }),
        () => answer(m.from, m.rid, { refusal: { message: 'Something went wrong. Please try again.', en: m.en } }));
    } catch (e) {
      if (!(e instanceof RequestError)) log.error('cluster', `${m.en} from ${m.from} failed: ${e.stack ?? e}`);
      const refusal = e instanceof RequestError
        ? { message: e.message, en: e.en === 'error' ? m.en : e.en, data: e.data }
        : { message: 'Something went wrong. Please try again.', en: m.en };
      store.afterCommit(() => answer(m.from, m.rid, { refusal }), () => answer(m.from, m.rid, { refusal }));
    }
  }

  function runJoin(m) {
    const user = typeof m.userId === 'number' ? store.getById(m.userId) : null;
    if (!user || typeof m.tableId !== 'string') return answer(m.from, m.rid, { full: true });
    let out;
    try {
      out = app.tables.joinAt(user, m.tableId, m.byCode === true);
    } catch (e) {
      log.error('cluster', `a join of ${m.tableId} from ${m.from} failed: ${e.stack ?? e}`);
      out = { full: true };
    }
    if ((out.full || out.refusal) && m.byCode !== true) relist(m.tableId);
    store.afterCommit(() => answer(m.from, m.rid, out), () => answer(m.from, m.rid, { full: true }));
  }

  function relist(tableId) {
    const listing = app.tables.listingOf(tableId);
    if (!listing) return;
    try {
      q.relist.run(listing[0], listing[1], tableId);
    } catch (e) {
      log.warn('cluster', `table ${tableId} not listed again: ${e.message}`);
    }
  }

  io.on(channel, (m) => {
    // Every process hears every message: only the one it names acts on it.
    if (m?.to !== me || typeof m.from !== 'string') return;
    switch (m.kind) {
      case 'request': runRequest(m); break;
      case 'join': runJoin(m); break;
      case 'answer': {
        const w = waiting.get(m.rid);
        if (!w) return; // too late: the asker gave up on it
        waiting.delete(m.rid);
        clearTimeout(w.timer);
        w.resolve(m);
        break;
      }
      default: log.warn('cluster', `dropped a message of kind ${String(m.kind).slice(0, 20)} from ${m.from}`);
    }
  });

  return {
    forward, joinOffer, joinCode,
    stop() {
      for (const w of waiting.values()) clearTimeout(w.timer);
      for (const w of waiting.values()) w.resolve(null);
      waiting.clear();
      seats.clear();
    },
  };
}
