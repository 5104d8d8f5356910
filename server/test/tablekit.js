// Helpers for table tests: the live table of a player, and a driver that plays
// a game on the hand-driven clock. Humans act through their sockets; whenever
// nobody is expected to act, the clock jumps to the table's next pending action.
import * as rules from '../src/rules.js';
import { setImmediate as nextTurn } from 'node:timers/promises';
import { signIn } from './harness.js';

export const userRow = (t, playerId) => t.server.store.findByPlayerId(playerId);

// A test holds this view of a table rather than the object: it reads (and, to set up a position, writes)
// the table as the server has it now, whatever object a step left there. One view per table, so two
// players at one table get the same one.
export function liveTable(t, id) {
  t.views ??= new Map();
  if (!t.views.has(id)) {
    let last = null;
    const now = () => (last = t.server.app.tables.tables.get(id) ?? last);
    t.views.set(id, new Proxy({}, {
      get: (_, key) => now()[key],
      set: (_, key, value) => { now()[key] = value; return true; },
      has: (_, key) => key in now(),
      deleteProperty: (_, key) => delete now()[key],
      ownKeys: () => Reflect.ownKeys(now()),
      getOwnPropertyDescriptor: (_, key) => {
        const d = Reflect.getOwnPropertyDescriptor(now(), key);
        return d && { ...d, configurable: true };
      },
    }));
  }
  return t.views.get(id);
}

export function tableOf(t, playerId) {
  const table = t.server.app.tables.tableOf(userRow(t, playerId).id);
  return table ? liveTable(t, table.id) : null;
}

export async function seated(t, playerId, { ms = 2, bv = 100, chips } = {}) {
  const c = await t.connect();
  await signIn(c, playerId);
  if (chips !== undefined) t.server.store.db.prepare('UPDATE users SET chips = ? WHERE player_id = ?').run(chips, playerId);
  return c;
}

export function join(c, ms = 2, bv = 100) {
  c.send('selectTableAndJoin', { gameType: 'ludo', type: 'normal', modeType: 4, bv, ms, kukariColor: 0 });
  return c.next('GT');
}

export function advanceToNext(t) {
  const at = t.clock.nextAt();
  if (at === null) return false;
  t.clock.advance(Math.max(0, at - t.clock.now()));
  return true;
}

// Plays until `until(table)` holds. `clients` maps playerId -> client; players in `idle` never act.
// `rollData(playerId)`: what the player's "RC" carries.
export async function drive(t, table, clients, { until, idle = new Set(), chooser = rules.chooseMove, maxSteps = 20000,
  rollData = () => ({}) } = {}) {
  for (let step = 0; step < maxSteps; step++) {
    if (until(table)) return step;
    const turn = table.turn;
    const s = turn ? table.seats[turn.seat] : null;
    const c = s && !s.isBot && !idle.has(s.playerId) ? clients.get(s.playerId) : undefined;
    if (table.status === 'playing' && c && table.pending?.kind === 'turnTimeout') {
      if (!turn.rolled) {
        c.inbox.length = 0;
        c.send('RC', rollData(s.playerId));
        await c.next('RD');
      } else {
        const tokens = Object.fromEntries(table.seats.map((x, i) => [i, x?.tokens]).filter(([, v]) => v));
        const move = chooser(tokens, turn.seat, turn.dice);
        c.inbox.length = 0;
        const claim = move.victim ? { wk: true, okukari: move.victim.token, osi: move.victim.seat } : { wk: false };
        c.send('MUK', { kukari: move.token, ...claim });
        await c.next('MUK');
      }
      continue;
    }
    if (!advanceToNext(t)) throw new Error('the table has nothing pending and nobody to act');
    // Lets the sockets carry what the step sent before the clock jumps again.
    await nextTurn();
  }
  throw new Error('game did not finish');
}

// A private table of two players; the first named holds seat 0 and the first turn once the game runs.
export async function privatePair(t, a, b, { bv = 100 } = {}) {
  const ca = await seated(t, a);
  const cb = await seated(t, b);
  ca.send('createPrivateTable', { gameType: 'ludo', type: 'normal', modeType: 4, bv, ms: 2, kukariColor: 0 });
  const code = (await ca.next('GT')).data.privateTableCode;
  cb.send('joinPrivateTable', { privateTableCode: Number(code) });
  await cb.next('GT');
  await ca.next('RTS');
  t.clock.advance(t.config.tables.startCountdownSeconds * 1000);
  await ca.next('UTS');
  await cb.next('UTS');
  return { ca, cb, table: tableOf(t, a) };
}

// The seat whose turn it is (a human on client c) brings its last token home with a queued 1 and so wins;
// at a 2-seat table that ends the game. Returns the "userWinner" c receives.
export async function winNow(t, table, c) {
  table.seats[table.turn.seat].tokens = [56, 56, 56, 55];
  t.server.app.tables.queueDice(table.id, [1]);
  c.inbox.length = 0;
  c.send('RC', {});
  await c.next('RD');
  c.send('MUK', { kukari: 3, wk: false });
  await c.next('MUK');
  advanceToNext(t);
  return c.next('userWinner');
}
