// How a table looks to a client ("GT" and its seat objects) and to the operator (the admin view).
import { reply } from '../envelope.js';
import { picturePath } from '../profile.js';
import { account } from './context.js';
import { proofSnapshot, proofView } from './proof.js';

export function seatObject(c, si, { withTurn = false } = {}) {
  const { t } = c;
  const s = t.seats[si];
  if (!s) return {};
  // A finished game is shown laid out for the next one.
  const dvp = t.status === 'over' ? [-1, -1, -1, -1] : [...s.tokens];
  const o = {
    _id: s.oid, playerId: s.playerId, si, name: s.name, chips: account(c, s.userId)?.chips ?? 0,
    isFacebook: s.isFacebook, isBot: s.isBot, dvp, pp: picturePath(s.playerId),
  };
  if (withTurn && t.turn && t.turn.seat === si && t.turn.rolled && !t.turn.moved) {
    o.MCount = 1;
    o.dv = t.turn.dice;
  }
  return o;
}

export function tableMessage(c) {
  const { t, cfg, now } = c;
  const data = {
    _id: t.id, name: t.name, ms: t.ms, ap: 0, userTurnTimer: cfg.userTurnTimer, tblBootedAmount: t.bv,
    pv: t.pot, modeType: t.modeType, privateTableCode: t.code ?? '',
    pi: [0, 1, 2, 3].map((si) => seatObject(c, si, { withTurn: true })),
  };
  if (t.status === 'countdown') {
    data.tst = 'RoundTimerStarted';
    data.Timer = Math.max(0, Math.floor((now - t.countdownAt) / (1000 * cfg.timeScale)));
  } else if (t.status === 'playing' && t.turn) {
    data.tst = 'RoundStarted';
    data.tos = t.turn.seat;
    // The turn's seconds left as the client counts them, without the server's grace; a held turn
    // (after a restart) still has all of its time left.
    const leftMs = t.hold ? t.hold.remaining : t.turn.deadline - now;
    const left = leftMs / (1000 * cfg.timeScale) - cfg.turnGraceSeconds;
    data.Timer = Math.min(cfg.userTurnTimer, Math.max(0, Math.ceil(left)));
  }
  Object.assign(data, proofView(t));
  return reply('GT', data);
}

// The operator's view (GET /admin/tables/<id>); `isOnline(userId)` says who is connected.
export function snapshot(t, now, isOnline) {
  return {
    id: t.id, code: t.code, isPrivate: t.isPrivate, botOnly: t.botOnly, eventId: t.eventId ?? null, ms: t.ms, bv: t.bv, status: t.status,
    game: t.game, pot: t.pot, moves: t.moves ?? 0, captures: t.captures ?? 0, lastMove: t.lastMove ?? null,
    seats: t.seats.map((s, si) => (s ? {
      si, playerId: s.playerId, _id: s.oid, name: s.name, isBot: s.isBot, tokens: [...s.tokens], auto: s.auto,
      finished: s.finished, rank: s.rank, online: s.isBot || isOnline(s.userId),
      back: t.status !== 'over' || s.isBot || s.back === true,
    } : null)),
    turn: t.turn ? { seat: t.turn.seat, rolled: t.turn.rolled, moved: t.turn.moved, dice: t.turn.dice,
      sixes: t.turn.sixes, deadlineInMs: t.hold ? t.hold.remaining : t.turn.deadline - now,
      held: Boolean(t.hold) } : null,
    pending: t.pending ? { kind: t.pending.kind, inMs: t.pending.at - now } : null,
    dice: proofSnapshot(t),
  };
}
