// The tables' driver. Each table is a plain object that only the pure step (table/step.js) changes; the
// driver runs one step, writes the new table and every coin it moves in one savepoint of the turn's group
// transaction (store.js inGroup), and its messages (to the table's socket.io room, or to one seat) go out
// only once that group is committed. A step whose writes fail sends nothing and keeps the table object
// that was there; a group whose COMMIT fails puts every table it changed back to the committed object,
// which is what the database still holds. Matchmaking across tables, the operator's hooks and the
// restart live here too; the rules of a table do not.
import crypto from 'node:crypto';
import { accountOf } from './table/context.js';
import { createStep } from './table/step.js';
import { freeSeats, humans, newTable, seatedUsers, tableTexts, tokenMap } from './table/state.js';
import { snapshot } from './table/view.js';
import { nextRoll } from './table/fair_dice.js';
import { createSeedSealer } from './table/sealed_seed.js';
import { loadSealingKey } from './sealing.js';

export { tableTexts };

// What a step may know about a player or a bot, from a users row.
export function userFacts(row) {
  return {
    id: row.id, oid: row.oid, playerId: row.player_id, name: row.user_name, publicId: row.user_id,
    isFacebook: row.is_facebook === 1, isBot: row.is_bot === 1, chips: row.chips, diamonds: row.diamonds,
    level: row.level, exp: row.exp, totalGames: row.total_games, wonGames: row.won_games,
  };
}

// Writes a committed table into its long-lived object. The step's new table shares every part it did not
// change with the old one, so only the changed parts are walked; their values are copied into the long-
// lived objects of the same keys. A table lives for hours while the step's copies die young: installing
// the copies themselves would have the collector carry every step's table into its old space.
function adopt(live, next) {
  for (const key of Object.keys(next)) {
    const value = next[key];
    const old = live[key];
    if (value !== old) live[key] = sameShape(old, value) ? adopt(old, value) : value;
  }
  if (Array.isArray(live)) live.length = next.length;
  return live;
}

function sameShape(a, b) {
  if (a === null || b === null || typeof a !== 'object' || typeof b !== 'object') return false;
  if (Array.isArray(a) || Array.isArray(b)) return Array.isArray(a) && Array.isArray(b);
  const keys = Object.keys(b);
  return Object.keys(a).length === keys.length && keys.every((k) => Object.hasOwn(a, k));
}

// Room codes are the six-digit numbers.
export const codeSpace = { first: 100000, count: 900000 };

// A free room code, or null when every one is taken. A few random draws find one while most are free; past
// them, one walk from a random code to the next free one, so the cost stays bounded however full it is.
// `taken(code)` tells a code in use, `used` how many are; `randomInt(n)` draws 0..n-1.
export function pickCode(taken, used, randomInt, { first, count } = codeSpace) {
  if (used >= count) return null;
  for (let i = 0; i < 16; i++) {
    const code = String(first + randomInt(count));
    if (!taken(code)) return code;
  }
  const from = randomInt(count);
  for (let k = 0; k < count; k++) {
    const code = String(first + ((from + k) % count));
    if (!taken(code)) return code;
  }
  return null;
}

// A step that lost a race with another process of the cluster; it wrote nothing.
class CodeTaken extends Error {
  constructor(code) { super(`room code ${code} was taken by another table`); }
}
class BotTaken extends Error {
  constructor(id) { super(`bot ${id} was seated by another process`); }
}

const openKey = (ms, bv) => `${ms}:${bv}`;
const eventKey = (eventId, ms) => `event:${eventId}:${ms}`;
const keyOf = (t) => (t.eventId ? eventKey(t.eventId, t.ms) : openKey(t.ms, t.bv));
// A public table a player may join: waiting for players with a seat free.
const isOpen = (t) => !t.isPrivate && !t.botOnly && t.status === 'waiting' && freeSeats(t).length > 0;
// Stored with the table, so that the other processes of a cluster find it (cluster/routing.js): its offer
// while open, and its free seats. They change only with its seats or its status.
const listing = (t) => (isOpen(t) ? [keyOf(t), freeSeats(t).length] : [null, 0]);

export function createTables(app) {
  const { store, clock, log } = app;
  const cfg = app.config.tables;
  const step = createStep(app.config);
  const seeds = createSeedSealer(loadSealingKey(app.config.dataDir, 'dice-key', { log, tag: 'table', what: 'Dice seed' }));
  const tables = new Map(); // id -> the table as committed
  const seatedAt = new Map(); // users.id -> id of the table the player (or bot) sits at
  const byCode = new Map(); // a private table's room code -> its id
  const open = new Map(); // "ms:bv" -> ids of the public tables a player may join, oldest first
  const timers = new Map(); // id -> clock timer handle
  // Rolls queued by the operator's test hook (tables.testDice), per table id; kept in memory only.
  const queuedDice = new Map();
  // Counters for the operator and the load test: a timer is late when it fires over 50 ms after its time.
  const stats = { gamesFinished: 0, turns: 0, timers: 0, lateTimers: 0, maxLateMs: 0 };

  // ---- running one step ----

  // The facts a step asked for: the accounts of everyone it may touch (seated, ranked, or the requester)
  // and who of them is connected; or free bots.
  function gather(table, event, needs) {
    const facts = { ...event.facts };
    if (needs.accounts) {
      const ids = new Set(seatedUsers(table));
      for (const r of table.ranks) ids.add(r.userId);
      if (event.userId !== undefined) ids.add(event.userId);
      facts.accounts = new Map();
      facts.online = new Set();
      for (const id of ids) {
        const row = store.getById(id);
        if (row) facts.accounts.set(id, accountOf(userFacts(row)));
        if (app.isOnline(id)) facts.online.add(id);
      }
    }
    if (needs.bots) facts.bots = botPool(table.bv)(needs.bots);
    // The next game's server seed (table/proof.js); a secret until its game is over.
    if (needs.seed) facts.seed = crypto.randomBytes(32).toString('hex');
    return facts;
  }

  // The die of the roll this event may make: the proof's next roll (docs/fair-dice.md) when the game has
  // one, else uniform 1-6 from the system's cryptographic source. 0 for an event that makes no roll.
  const rollingEvents = new Set(['roll', 'botRoll', 'turnTimeout']);
  function dieFor(table, event) {
    const turn = table.turn;
    if (!rollingEvents.has(event.kind) || table.status !== 'playing' || !turn || turn.rolled) return 0;
    // An "RC" out of turn is dropped by the step: no roll to compute.
    if (event.kind === 'roll' && table.seats[turn.seat]?.userId !== event.userId) return 0;
    const proof = table.dice;
    if (!proof || proof.off) return crypto.randomInt(1, 7);
    const value = nextRoll(proof, turn.seat, event.kind === 'roll' ? event.clientSeed : undefined);
    if (cfg.cheatDiceAtRoll !== proof.rolls + 1) return value;
    log.warn('table', `${table.id}: roll ${proof.rolls + 1} is not the committed die (tables.cheatDiceAtRoll)`);
    return (value % 6) + 1;
  }

  function run(table, event) {
    const now = clock.now();
    const queued = queuedDice.get(table.id);
    // The table's own die unless a test queued the next rolls (which ends the dice proof); taken from
    // the queue only once a roll is committed.
    const diceQueued = queued?.length > 0;
    let ev = { ...event, dice: diceQueued ? queued[0] : dieFor(table, event), diceQueued, random: Math.random() };
    let out = step(table, ev, now);
    for (let asked = 0; out.needs; asked++) {
      if (asked === 3) throw new Error(`the ${event.kind} step of ${table.id} keeps asking for facts`);
      ev = { ...ev, facts: gather(table, ev, out.needs) };
      out = step(table, ev, now);
    }
    // A table of bots only has nobody to tell. Weighed before the commit writes the new state into `table`.
    const audience = humans(table).length > 0 || humans(out.table).length > 0;
    if (out.changed) commit(table, out, now);
    if (out.diceUsed && queued) {
      const used = queued.shift();
      if (!queued.length) queuedDice.delete(table.id);
      store.onRollback(() => {
        queued.unshift(used);
        queuedDice.set(table.id, queued);
      });
    }
    stats.turns += out.counts.turns;
    stats.gamesFinished += out.counts.gamesFinished;
    for (const line of out.log) log[line.level]('table', line.text);
    deliver(table.id, out.outbox, audience);
    if (out.changed && !out.closed) arm(tables.get(table.id));
    return out;
  }

  function applyMoney(m) {
    switch (m.kind) {
      case 'stake':
        if (!store.charge(m.userId, -m.chips)) throw new Error(`the stake of player ${m.userId} could not be taken`);
        break;
      case 'payout': store.addChips(m.userId, m.chips); break;
      case 'house': store.addHouse(m.chips); break;
      case 'game': store.recordGame(m.userId, m); break;
      case 'event': app.events.recordResult(m.userId, m.eventId, m.won); break;
      default: throw new Error(`unknown coin movement ${m.kind}`);
    }
  }

  // Tables changed by the open group: id -> the committed object (null for one the group opened). Until
  // the group commits, the map `tables` holds the step's newest copy and the committed object stays as
  // it was, so a failed COMMIT has it to go back to.
  const uncommitted = new Map();

  const none = Object.freeze([]);
  const sameSeating = (a, b) => a.seats === b.seats || a.seats.every((s, i) => s?.userId === b.seats[i]?.userId);

  // The new table, its coins and its players' `tbid` in one savepoint of the group; memory follows only
  // once the writes hold, and goes back if the group does not commit.
  function commit(before, out, now) {
    const t = out.table;
    // Most steps keep everyone in their seat: nothing to work out for them.
    const reseated = out.closed || !sameSeating(before, t);
    const was = reseated ? seatedUsers(before) : none;
    const is = reseated && !out.closed ? seatedUsers(t) : none;
    const came = is.filter((id) => !was.includes(id));
    const went = was.filter((id) => !is.includes(id));
    // Friends see a player take or leave a seat; bots have none. Taken from `before` now: installing
    // the new table writes it into that same object.
    const moved = reseated
      ? new Set([...humans(before), ...humans(t)].map((s) => s.userId).filter((id) => came.includes(id) || went.includes(id)))
      : null;
    // Most steps only save the table, which is written at the COMMIT: no savepoint needed for them.
    // (A table whose lease this process has yet to claim is not one of them: the claim may fail.)
    const onlySave = !out.closed && out.money.length === 0 && came.length === 0 && went.length === 0
      && (!app.leases || app.leases.holds(t.id, now));
    store.inGroup(() => {
      for (const m of out.money) applyMoney(m);
      for (const id of came) seatAt(t, id);
      if (t.code && !tables.has(t.id) && !store.claimCode(t.id, t.code, now)) throw new CodeTaken(t.code);
      for (const id of went) store.setTable(id, null);
      if (out.closed) {
        store.deleteTable(t.id);
        seeds.forget(t.id);
      } else store.saveTable(t.id, t.code, seeds.stored(t), now, reseated || before.status !== t.status ? listing(t) : undefined);
      // Several processes on one database: a table is written only by the holder of its lease.
      if (app.leases && out.closed) app.leases.release(t.id);
      else if (app.leases && !app.leases.holds(t.id, now) && !app.leases.claim(t.id, now)) {
        throw new Error(`table ${t.id} is run by another process`);
      }
    }, { savepoint: !onlySave });
    const id = t.id;
    if (reseated) {
      const seatsBefore = [...came, ...went].map((u) => [u, seatedAt.get(u)]);
      // Undone newest first, so each player ends where the committed state has them.
      store.onRollback(() => {
        for (const [u, at] of seatsBefore) if (at === undefined) seatedAt.delete(u); else seatedAt.set(u, at);
      });
    }
    if (!uncommitted.has(id)) {
      const live = tables.get(id) === before ? before : null;
      const wasArmed = timers.has(id);
      uncommitted.set(id, live);
      store.afterCommit(() => settle(id, live), () => uncommitted.delete(id));
      store.onRollback(() => {
        disarm(id);
        if (!live) return forget(before);
        install(live);
        // A timer that had not fired yet is armed again; one that fired failed, as a failed step does.
        if (wasArmed) arm(live);
      });
    }
    for (const u of went) if (seatedAt.get(u) === id) seatedAt.delete(u);
    for (const u of came) seatedAt.set(u, id);
    if (out.closed) forget(t);
    else install(t);
    // Told once the group is committed, like every message of the step.
    if (moved?.size) store.afterCommit(() => { for (const u of moved) app.presence.seatChanged(u); });
  }

  // The group committed: the newest copy is written into the table's long-lived object.
  function settle(id, live) {
    uncommitted.delete(id);
    const latest = tables.get(id);
    if (live && latest && latest !== live) {
      adopt(live, latest);
      tables.set(id, live);
    }
  }

  function install(t) {
    tables.set(t.id, t);
    if (t.code) byCode.set(t.code, t.id);
    const key = keyOf(t);
    if (isOpen(t)) {
      if (!open.has(key)) open.set(key, new Set());
      open.get(key).add(t.id);
    } else {
      open.get(key)?.delete(t.id);
    }
  }

  function forget(t) {
    disarm(t.id);
    tables.delete(t.id);
    if (t.code) byCode.delete(t.code);
    open.get(keyOf(t))?.delete(t.id);
    queuedDice.delete(t.id);
  }

  function deliver(id, outbox, audience) {
    for (const item of outbox) {
      if (item.join !== undefined) app.joinTableRoom(item.join, id);
      else if (item.leave !== undefined) app.leaveTableRoom(item.leave, id);
      else if (item.to === 'seat') app.sendTo(item.userId, item.msg);
      else if (audience) app.sendToTable(id, item.msg, item.to === 'others' ? item.userId : undefined);
    }
  }

  // ---- timers ----

  function disarm(id) {
    const h = timers.get(id);
    if (h !== undefined) clock.clearTimer(h);
    timers.delete(id);
  }

  function arm(t) {
    disarm(t.id);
    if (!t.pending) return;
    const at = t.pending.at;
    timers.set(t.id, clock.setTimer(() => fire(t.id, at), at - clock.now()));
  }

  function fire(id, at) {
    timers.delete(id);
    const t = tables.get(id);
    if (!t || !t.pending) return;
    const late = clock.now() - at;
    stats.timers++;
    if (late > 50) stats.lateTimers++;
    if (late > stats.maxLateMs) stats.maxLateMs = late;
    const { kind } = t.pending;
    try {
      run(t, { kind });
    } catch (e) {
      log.error('table', `${id} ${kind} failed: ${e.stack ?? e}`);
      // Another process seated a bot first: the table picks again, from the bots free now.
      if (e instanceof BotTaken && tables.get(id) === t) arm(t);
    }
  }

  // ---- new tables and bots ----

  const newId = () => crypto.randomBytes(12).toString('hex');

  // Free here and in the database, where the tables of the other processes keep theirs. Two processes
  // drawing the same code at once: the second's first step fails on the unique code (commit, CodeTaken).
  const newCode = () => pickCode((code) => byCode.has(code) || store.codeTaken(code), byCode.size, crypto.randomInt);

  // Bots that sit nowhere (here, or at a table of another process: their `tbid`) and can pay, handed out in
  // turn; new ones when the pool runs dry. Seated in the step's savepoint only if still free (seatAt).
  function botPool(bv) {
    const free = store.bots().filter((b) => !seatedAt.has(b.id) && b.tbid == null && b.chips >= bv);
    const names = cfg.botNames;
    const next = () => free.shift() ?? store.createBot(names[crypto.randomInt(names.length)], cfg.botChips, clock.now());
    return (n) => Array.from({ length: n }, () => userFacts(next()));
  }

  // A player's seat is written as it is; a bot is taken only while it sits nowhere, so that two processes
  // never seat the same one: the step of the one that comes second fails, writing nothing (BotTaken).
  function seatAt(t, id) {
    const seat = t.seats.find((s) => s?.userId === id);
    if (!seat?.isBot) store.setTable(id, t.id);
    else if (!store.claimBot(id, t.id)) throw new BotTaken(id);
  }

  // ---- requests ----

  const tableOf = (userId) => {
    const id = seatedAt.get(userId);
    return id === undefined ? null : tables.get(id) ?? null;
  };

  // The table the player sits at. In a cluster, one run by another process is known from the player's row.
  const seatedHere = (user) => seatedAt.get(user.id) ?? (app.routing ? user.tbid ?? null : null);

  // A refusal is a text, or { message, data } when the client gets something to act on; null when seated.
  // No open table here: in a cluster, one open on another process (a promise then), else a new one here.
  function joinPublic(user, ms, bv) {
    const key = openKey(ms, bv);
    const create = () => newTable({ id: newId(), ms, bv }, clock.now());
    if (firstOpen(key) === undefined && app.routing && !seatedHere(user)) {
      return app.routing.joinOffer(key, user, () => joinHere(user, key, create));
    }
    return joinHere(user, key, create);
  }

  // The oldest open table of the offer here, else a new one.
  const firstOpen = (key) => open.get(key)?.values().next().value;
  function joinHere(user, key, create) {
    const first = firstOpen(key);
    const t = first !== undefined ? tables.get(first) : create();
    return run(t, { kind: 'join', user: userFacts(user), seatedAt: seatedHere(user) }).refusal ?? null;
  }

  // An event's stake-0 table of `ms` seats, shared with the event's other players (bots fill the rest).
  function joinEvent(user, eventId, ms) {
    const key = eventKey(eventId, ms);
    const create = () => newTable({ id: newId(), ms, bv: 0, eventId }, clock.now());
    if (firstOpen(key) === undefined && app.routing && !seatedHere(user)) {
      return app.routing.joinOffer(key, user, () => joinHere(user, key, create));
    }
    return joinHere(user, key, create);
  }

  // A join that another process of the cluster sent here (cluster/routing.js): of the table it found open
  // (`full` when it is not open here any more) or named by its room code.
  function joinAt(user, id, byCode) {
    const t = tables.get(id);
    if (!byCode && (!t || !isOpen(t))) return { full: true };
    if (!t) return { refusal: tableTexts.noSuchCode, failed: true };
    const refusal = run(t, { kind: 'join', user: userFacts(user), byCode, seatedAt: seatedHere(user) }).refusal ?? null;
    return { refusal, failed: byCode && refusal === tableTexts.noSuchCode };
  }

  function createPrivate(user, ms, bv, color, modeType) {
    for (let tries = 1; ; tries++) {
      const code = newCode();
      if (code === null) {
        log.warn('table', `no free room code for ${user.user_id}: ${byCode.size} private tables are open`);
        return tableTexts.noFreeCode;
      }
      const t = newTable({ id: newId(), code, ms, bv, isPrivate: true, modeType }, clock.now());
      let out;
      try {
        out = run(t, { kind: 'join', user: userFacts(user), preferred: color, seatedAt: seatedHere(user) });
      } catch (e) {
        // Another process opened a table with this code a moment ago: another code.
        if (e instanceof CodeTaken && tries < 3) continue;
        throw e;
      }
      if (!out.refusal) log.info('table', `${t.id}: private table ${t.code} opened by ${user.user_id}`);
      return out.refusal ?? null;
    }
  }

  // `failed` when the code named no table the player may join: no table, or one started or full, which
  // get the same refusal so that trying codes tells nothing about the tables behind them.
  // A code of no table here may be one of another process of the cluster (a promise then).
  function joinPrivate(user, code) {
    const id = byCode.get(code);
    if (id === undefined && app.routing) return app.routing.joinCode(code, user);
    if (id === undefined) return { refusal: tableTexts.noSuchCode, failed: true };
    const event = { kind: 'join', user: userFacts(user), byCode: true, seatedAt: seatedHere(user) };
    const refusal = run(tables.get(id), event).refusal ?? null;
    return { refusal, failed: refusal === tableTexts.noSuchCode };
  }

  // "RJT" of the table the player sits at: answered with its "GT". False when they sit there no more.
  function rejoin(user, tbid) {
    const t = tableOf(user.id);
    if (!t || t.id !== tbid) {
      if (!t && user.tbid) store.setTable(user.id, null);
      return false;
    }
    return !run(t, { kind: 'rejoin', userId: user.id }).refusal;
  }

  function leave(user, en) {
    const t = tableOf(user.id);
    if (!t) return false;
    run(t, { kind: 'leave', userId: user.id, en });
    return true;
  }

  // The reason a request was dropped, or null.
  // `clientSeed`: the seat's own seed for the dice proof, as the request had it (checked by the step).
  function rollRequest(user, clientSeed) {
    const t = tableOf(user.id);
    if (!t) return 'no running game';
    return run(t, { kind: 'roll', userId: user.id, clientSeed }).dropped ?? null;
  }

  function moveRequest(user, token, claim) {
    const t = tableOf(user.id);
    if (!t) return 'no running game';
    return run(t, { kind: 'move', userId: user.id, token, claim }).dropped ?? null;
  }

  // One "tableChat" per player per interval, wherever they sit: leaving and joining again does not start
  // the interval over. Kept here rather than on the seat for that reason.
  const chatAt = new Map(); // users.id -> when the player's last message went out
  let chatSweptAt = clock.now();
  function chat(user, message) {
    const t = tableOf(user.id);
    if (!t) return 'not at a table';
    const now = clock.now();
    const gap = Math.round(cfg.chatIntervalSeconds * 1000 * cfg.timeScale);
    const last = chatAt.get(user.id);
    if (last !== undefined && now >= last && now - last < gap) return 'too soon';
    const why = run(t, { kind: 'chat', userId: user.id, message }).dropped ?? null;
    if (why) return why;
    chatAt.set(user.id, now);
    if (now - chatSweptAt >= gap) {
      chatSweptAt = now;
      for (const [id, at] of chatAt) if (now - at >= gap || now < at) chatAt.delete(id);
    }
    return null;
  }

  // The player has no connection any more. A private table still waiting for its players then closes
  // after a grace unless one of them is back by then (table/seating.js watchAbandoned).
  function offline(userId) {
    const t = tableOf(userId);
    if (stopped || !t || !t.isPrivate || t.status !== 'waiting') return;
    try {
      run(t, { kind: 'offline' });
    } catch (e) {
      log.error('table', `${t.id} offline check failed: ${e.stack ?? e}`);
    }
  }

  function positionsOf(user) {
    const t = tableOf(user.id);
    return t ? { table: t.id, tokens: tokenMap(t) } : null;
  }

  // ---- restart, inspection, bot tables ----

  // The stored tables, every time moved later by the outage (table/step.js "restore"), stored shifted
  // so a second restart does not count this outage again; the player -> table map is built from them.
  function restore() {
    const now = clock.now();
    const aliveAt = store.aliveAt();
    // With other processes on the database, only the tables nobody else runs (cluster/leases.js).
    const restored = store.loadTables().filter(({ id }) => !app.leases || app.leases.claim(id, now)).map(({ state, updatedMs }) => {
      // The heartbeat is at most a second old; a table saved after it proves the server ran until then.
      const lastAlive = Math.max(aliveAt ?? updatedMs, updatedMs);
      return step(seeds.opened(state, log), { kind: 'restore', outage: Math.max(0, now - lastAlive) }, now);
    });
    store.transaction(() => { for (const { table: t } of restored) store.saveTable(t.id, t.code, seeds.stored(t), now, listing(t)); });
    for (const { table: t, log: lines } of restored) {
      install(t);
      for (const id of seatedUsers(t)) seatedAt.set(id, t.id);
      for (const line of lines) log[line.level]('table', line.text);
      arm(t);
    }
    if (restored.length) log.info('table', `restored ${restored.length} table(s)`);
  }

  // Another process stopped running this table (its lease lapsed; cluster/keeper.js): it carries on here from
  // its committed state, every time moved later by the outage as after a restart, a player's running turn
  // held with the time it had left. `lastAliveMs`: when its owner was last known to run it.
  function takeOver(id, lastAliveMs) {
    const row = store.loadTable(id);
    if (!row) {
      app.leases?.release(id); // closed in the meantime
      return false;
    }
    const now = clock.now();
    const outage = Math.max(0, now - Math.max(lastAliveMs ?? row.updatedMs, row.updatedMs));
    const { table: t, log: lines } = step(seeds.opened(row.state, log), { kind: 'restore', outage }, now);
    store.transaction(() => store.saveTable(t.id, t.code, seeds.stored(t), now, listing(t)));
    install(t);
    for (const u of seatedUsers(t)) seatedAt.set(u, t.id);
    for (const line of lines) log[line.level]('table', line.text);
    arm(t);
    return true;
  }

  // This table's lease went to another process: it stops here, writing nothing.
  function dropTable(id) {
    const t = tables.get(id);
    if (!t) return;
    for (const u of seatedUsers(t)) if (seatedAt.get(u) === id) seatedAt.delete(u);
    forget(t);
  }

  function startBotTables(count, ms, bv) {
    const made = [];
    const take = botPool(bv);
    for (let i = 0; i < count; i++) {
      const t = newTable({ id: newId(), ms, bv, botOnly: true }, clock.now());
      run(t, { kind: 'fillBots', facts: { bots: take(freeSeats(t).length) } });
      made.push(t.id);
    }
    return made;
  }

  // The operator's "fill now"; a refusal text, or null.
  function fillNow(id) {
    const t = tables.get(id);
    if (!t) return 'no such table';
    return run(t, { kind: 'fillNow' }).refusal ?? null;
  }

  // Test hook: the table's next rolls, in order, before the random ones resume.
  function queueDice(id, values) {
    if (!tables.has(id)) return 'no such table';
    queuedDice.set(id, [...values]);
    log.info('table', `${id}: ${values.length} roll(s) queued by the operator`);
    return null;
  }

  // The server is closing: its connections going offline must not arm new timers.
  let stopped = false;
  function stopAll() {
    stopped = true;
    for (const id of tables.keys()) disarm(id);
  }

  const view = (t) => snapshot(t, clock.now(), app.isOnline);

  return {
    tables, stats, texts: tableTexts,
    joinPublic, joinEvent, createPrivate, joinPrivate, joinAt, leave, rollRequest, moveRequest, rejoin, chat, positionsOf, offline,
    tableOf, tableIdOf: (userId) => seatedAt.get(userId),
    listingOf: (id) => (tables.has(id) ? listing(tables.get(id)) : null),
    restore, stopAll, startBotTables, fillNow, queueDice, takeOver, dropTable,
    snapshot: (id) => (tables.has(id) ? view(tables.get(id)) : null),
    list: () => [...tables.values()].map(view),
  };
}
