// The table as a pure step: step(table, event, now) -> { table, outbox, pending, money, ... }. No I/O,
// no clock, no store and no socket inside; the driver (../tables.js) commits the new table and its coins
// in one transaction and only then sends the outbox and arms the pending timer.
//
// `table` is never changed: the step works on a copy and returns it as the new table, or returns the
// given object itself when there is nothing to store. `event` is a request ("join", "rejoin", "leave",
// "roll", "move", "chat", "fillNow"), a timer firing (its pending kind: "start", "botRoll", ...), or
// "restore" after a restart. The driver adds to every event `dice` (the roll to use if the step rolls)
// and `random` (in [0, 1), for a bot's pause), and `facts` when the step asks for them (`needs`):
// the accounts of the players concerned and who is connected, or free bots.
//
// The result: `table`; `changed` (false: store nothing); `outbox`, in order: { to: 'table' | 'seat' |
// 'others', userId, msg } ('others': the table's room but that seat) and { join | leave: userId } for
// the room; `pending` ({ kind, at } or null); `money`, the coins to write ({ kind: 'stake' | 'payout' |
// 'house' | 'game', userId, chips, ... }); `log` lines; `counts` of turns and games; `diceUsed`;
// `refusal` for the player, or `dropped` with the reason; `closed` when the table is gone; or only
// `needs`, what to read before running it again.
import { NeedFacts, drop, newContext, note, refuse, schedule, scaled, toTable, unchanged, writableTurn } from './context.js';
import { seatOf } from './state.js';
import { closeIfAbandoned, fillBots, join, leaveSeat, nextGame, rejoin, watchAbandoned } from './seating.js';
import { afterMove, autoMove, endTurn, moveRequest, releaseHold, roll, rollRequest, start, turnTimeout } from './turns.js';

// A timer's action: the table's one pending action is used up when it fires.
const timer = (action) => (c) => {
  c.t.pending = null;
  action(c);
};

// A request of a player who does not sit at the table (the driver sends none) is dropped.
const seated = (request) => (c, e) => (seatOf(c.t, e.userId) < 0 ? drop(c, 'not at this table') : request(c, e));

const events = {
  join,
  rejoin: (c, e) => rejoin(c, e.userId),
  leave: seated((c, e) => leaveSeat(c, seatOf(c.t, e.userId), e.en)),
  roll: (c, e) => rollRequest(c, e.userId),
  move: (c, e) => moveRequest(c, e.userId, e.token, e.claim),
  chat: seated((c, e) => chat(c, e.userId, e.message)),
  fillNow,
  restore: (c, e) => restore(c, e.outage),
  // One of the table's players lost their connection.
  offline: watchAbandoned,

  start: timer(start),
  fillBots: timer(fillBots),
  turnTimeout: timer(turnTimeout),
  botRoll: timer((c) => roll(c, false)),
  botMove: timer((c) => autoMove(c, false)),
  autoMove: timer((c) => autoMove(c, true)),
  pass: timer((c) => endTurn(c, false)),
  afterMove: timer(afterMove),
  nextGame: timer(nextGame),
  abandoned: timer(closeIfAbandoned),
  // The player whose turn was held did not come back in time: the turn's time runs from now.
  resumeTurn: timer((c) => { if (c.t.hold) releaseHold(c); }),
};

export const eventKinds = Object.keys(events);

export function createStep(config) {
  return function step(table, event, now) {
    const c = newContext(table, event, now, config);
    const run = events[event.kind];
    if (!run) throw new Error(`no such table event "${event.kind}"`);
    try {
      run(c, event);
    } catch (e) {
      if (e instanceof NeedFacts) return { needs: e.what };
      throw e;
    }
    if (c.refusal) return { table, changed: false, refusal: c.refusal, outbox: [], pending: table.pending, money: [], log: [], counts: c.counts };
    const t = c.keep ? c.t : table;
    return {
      table: t, changed: c.keep, outbox: c.outbox, pending: t.pending, money: c.keep ? c.money : [], log: c.log,
      counts: c.counts, diceUsed: c.diceUsed && c.keep, dropped: c.dropped, closed: c.closed,
    };
  };
}

// The driver keeps the interval between a player's messages (tables.js chat); nothing to store here.
function chat(c, userId, message) {
  unchanged(c);
  return toTable(c, 'tableChat', { si: seatOf(c.t, userId), message });
}

// The operator's "fill now": a public table waiting for players gets its bots at once.
function fillNow(c) {
  const { t } = c;
  if (t.isPrivate || t.botOnly || t.status !== 'waiting') return refuse(c, 'the table is not a public one waiting for players');
  t.pending = null;
  return fillBots(c);
}

// Every time of a table moves later by the time the server was down, so a bot, a countdown or a pause
// carries on with what it had left. A player's running turn waits for that player: its time left is held
// until they rejoin, or until rejoinWaitSeconds have passed.
function restore(c, outage) {
  const { t, cfg, now } = c;
  if (t.pending) t.pending = { ...t.pending, at: t.pending.at + outage };
  if (t.turn) writableTurn(c).deadline += outage;
  if (t.countdownAt) t.countdownAt += outage;
  const s = t.turn ? t.seats[t.turn.seat] : null;
  if (t.status === 'playing' && s && !s.isBot && t.pending?.kind === 'turnTimeout') {
    t.hold = { remaining: Math.max(0, t.pending.at - now) };
    t.pending = { kind: 'resumeTurn', at: now + scaled(c, cfg.rejoinWaitSeconds) };
  }
  if (!t.pending && t.status === 'waiting' && !t.isPrivate) schedule(c, 'fillBots', scaled(c, cfg.botWaitSeconds));
  // Nobody is connected yet after a restart: a waiting private table gets its grace from now.
  if (!t.pending && t.status === 'waiting' && t.isPrivate) schedule(c, 'abandoned', scaled(c, cfg.abandonedGraceSeconds));
  if (outage > 0) note(c, `${t.id}: the server was down ${outage} ms${t.hold ? `; seat ${t.turn.seat}'s turn waits with ${t.hold.remaining} ms` : ''}`);
}
