// What one step works with and what it hands back, and the helpers the table's rules use to read facts
// and to record messages, coins and log lines instead of doing any of it themselves.
import { reply } from '../envelope.js';

// Thrown when the step reads a fact the driver did not pass; the driver reads it and runs the step again.
// `what`: { accounts: true } (the players' balances and levels, and who is connected) or { bots: n }.
export class NeedFacts extends Error {
  constructor(what) {
    super('the step needs more facts');
    this.what = what;
  }
}

// `c.t` is the new table: a shallow copy whose nested parts are still the given table's until the step
// asks to write to them (writableSeat, writableSeats, writableTurn). So the step never changes the table
// it was given, and the new table shares with it every part the step left alone.
export function newContext(table, event, now, config) {
  const c = {
    table, t: { ...table }, event, now, config, cfg: config.tables,
    outbox: [], money: [], log: [], counts: { turns: 0, gamesFinished: 0 },
    diceUsed: false, keep: true, refusal: null, dropped: null, closed: false,
    accounts: new Map(), // the players' accounts as this step changes them
  };
  if (event.user) c.accounts.set(event.user.id, accountOf(event.user));
  return c;
}

// ---- writing to the new table ----

export function writableSeats(c) {
  if (c.t.seats === c.table.seats) c.t.seats = [...c.t.seats];
  return c.t.seats;
}

// The seat at `si` (a record of its own in the new table), or null for an empty seat.
export function writableSeat(c, si) {
  const seats = writableSeats(c);
  const s = seats[si];
  if (s && c.table.seats.includes(s)) seats[si] = { ...s, tokens: [...s.tokens] };
  return seats[si];
}

export function writableTurn(c) {
  if (c.t.turn && c.t.turn === c.table.turn) c.t.turn = { ...c.t.turn };
  return c.t.turn;
}

export const accountOf = (u) => ({
  chips: u.chips, diamonds: u.diamonds, level: u.level, exp: u.exp, totalGames: u.totalGames, wonGames: u.wonGames,
});

// ---- time ----

export const scaled = (c, seconds) => Math.round(seconds * 1000 * c.cfg.timeScale);
// A pause drawn from [lo, hi] seconds with the event's random number.
export const between = (c, [lo, hi]) => scaled(c, lo + c.event.random * (hi - lo));
export function schedule(c, kind, delayMs) {
  c.t.pending = { kind, at: c.now + delayMs };
}

// ---- facts ----

// The player's account (null for one the database does not know), as changed by this step so far.
export function account(c, userId) {
  if (c.accounts.has(userId)) return c.accounts.get(userId);
  const facts = c.event.facts?.accounts;
  if (!facts) throw new NeedFacts({ accounts: true });
  const a = facts.get(userId);
  const copy = a ? { ...a } : null;
  c.accounts.set(userId, copy);
  return copy;
}

export function isOnline(c, userId) {
  const online = c.event.facts?.online;
  if (!online) throw new NeedFacts({ accounts: true });
  return online.has(userId);
}

// Bots that sit nowhere and can pay this table's stake, `n` of them.
export function takeBots(c, n) {
  const bots = c.event.facts?.bots;
  if (!bots || bots.length < n) throw new NeedFacts({ bots: n });
  return bots.slice(0, n);
}

export function rollDice(c) {
  c.diceUsed = true;
  return c.event.dice;
}

// ---- messages: to the table's room, to one seat, to everyone but one seat ----

export function toTable(c, en, data) {
  c.outbox.push({ to: 'table', msg: reply(en, data) });
}
export function toSeat(c, s, msg) {
  if (s && !s.isBot) c.outbox.push({ to: 'seat', userId: s.userId, msg });
}
export function toOthers(c, s, msg) {
  c.outbox.push({ to: 'others', userId: s.userId, msg });
}
// The seat's connection joins or leaves the table's room, at this point among the messages.
export function enterRoom(c, s) {
  if (!s.isBot) c.outbox.push({ join: s.userId });
}
export function leaveRoom(c, s) {
  if (!s.isBot) c.outbox.push({ leave: s.userId });
}

// ---- coins, as data the driver writes in the step's transaction ----

export function charge(c, userId, chips) {
  c.money.push({ kind: 'stake', userId, chips: -chips });
  const a = account(c, userId);
  if (a) a.chips -= chips;
}
export function pay(c, userId, chips) {
  c.money.push({ kind: 'payout', userId, chips });
  const a = account(c, userId);
  if (a) a.chips += chips;
}
export function toHouse(c, chips) {
  c.money.push({ kind: 'house', chips });
}
// A finished game of one player: the new level and experience, the level rewards and the counts.
export function recordGame(c, userId, { level, exp, chips, diamonds, won }) {
  c.money.push({ kind: 'game', userId, level, exp, chips, diamonds, won });
  const a = account(c, userId);
  Object.assign(a, { level, exp, chips: a.chips + chips, diamonds: a.diamonds + diamonds,
    totalGames: a.totalGames + 1, wonGames: a.wonGames + (won ? 1 : 0) });
}

// An event game's result for one player: a win climbs the event's ladder, a loss uses an attempt.
export function eventResult(c, userId, won) {
  c.money.push({ kind: 'event', userId, eventId: c.t.eventId, won });
}

// ---- the outcome ----

export function note(c, text, level = 'info') {
  c.log.push({ level, text });
}
// Nothing to store: the table stays the object it was (messages, if any, still go out).
export function unchanged(c) {
  c.keep = false;
}
// A refusal for the player: a text, or { message, data } when the client gets something to act on.
export function refuse(c, refusal) {
  c.refusal = refusal;
  c.keep = false;
}
// A request out of turn, dropped with a log line. `keep`: what the step changed before still counts.
export function drop(c, why, { keep = false } = {}) {
  c.dropped = why;
  c.keep = keep;
}
