// The turn machine: the start of a game and its stakes, turns, rolls, moves, timeouts and automatic
// play, and the players' own roll and move requests.
import { reply } from '../envelope.js';
import * as rules from '../rules.js';
import {
  account, between, charge, drop, isOnline, note, rollDice, schedule, scaled, toSeat, toTable, writableSeat,
  writableTurn,
} from './context.js';
import { active, seatOf, seatOrders, tokenMap } from './state.js';
import { afterSeatsChanged, leaveSeat, removeSeat } from './seating.js';
import { endGame } from './results.js';
import { recordRoll } from './proof.js';

// Stakes are taken from every seat at once; a seat that cannot pay, or a player who is no longer
// connected, leaves instead, so nobody pays for a game they are not there to play.
export function start(c) {
  const { t } = c;
  if (t.status !== 'countdown') return;
  const order = seatOrders[t.ms];
  const broke = order.filter((si) => {
    const s = t.seats[si];
    return (!s.isBot && !isOnline(c, s.userId)) || (account(c, s.userId)?.chips ?? 0) < t.bv;
  });
  if (broke.length) {
    for (const si of broke) {
      const s = removeSeat(c, si);
      note(c, `${t.id}: ${s.playerId} is gone or cannot pay the stake, and leaves`);
    }
    t.status = 'waiting';
    afterSeatsChanged(c);
    return;
  }
  t.status = 'playing';
  t.game++;
  t.ranks = [];
  for (const si of order) Object.assign(writableSeat(c, si), { tokens: [-1, -1, -1, -1], auto: 0, finished: false, rank: null });
  const first = order[(order.indexOf(t.firstSeat) + 1) % order.length];
  t.firstSeat = first;
  for (const si of order) charge(c, t.seats[si].userId, t.bv);
  t.pot += t.bv * order.length;
  toTable(c, 'CBV', { qId: `${t.id}-${t.game}`, bv: t.bv, s: order });
  for (const si of order) pushBalance(c, t.seats[si]);
  note(c, `${t.id}: game ${t.game} starts, pot ${t.pot}`);
  beginTurn(c, first, 0);
}

export function pushBalance(c, s) {
  if (!s || s.isBot) return;
  const a = account(c, s.userId);
  if (a) toSeat(c, s, reply('UC', { chips: a.chips, diamonds: a.diamonds }));
}

export function beginTurn(c, si, sixes) {
  const { t, cfg } = c;
  c.counts.turns++;
  const s = t.seats[si];
  t.turn = { seat: si, rolled: false, moved: false, dice: 0, sixes, move: null,
    deadline: c.now + scaled(c, cfg.userTurnTimer + cfg.turnGraceSeconds) };
  t.hold = null;
  if (s.isBot) schedule(c, 'botRoll', between(c, cfg.botRollSeconds));
  else t.pending = { kind: 'turnTimeout', at: t.turn.deadline };
  toTable(c, 'UTS', { nt: si, turnTime: cfg.userTurnTimer, dvp: [...s.tokens] });
}

// `extra`: keys for "RD" (the count of automatic turns when the server rolls for a player).
export function roll(c, auto, extra = {}) {
  const { t, cfg } = c;
  const turn = writableTurn(c);
  const si = turn.seat;
  const s = t.seats[si];
  const dice = rollDice(c);
  if (!Number.isInteger(dice) || dice < 1 || dice > 6) throw new Error(`the ${c.event.kind} step of ${t.id} got no die`);
  const proof = recordRoll(c, si);
  turn.rolled = true;
  turn.dice = dice;
  turn.sixes = dice === 6 ? turn.sixes + 1 : 0;
  const moves = rules.candidates(tokenMap(t), si, dice);
  if (turn.sixes === 3 || moves.length === 0) schedule(c, 'pass', scaled(c, cfg.noMovePauseSeconds));
  else if (s.isBot) schedule(c, 'botMove', between(c, cfg.botMoveSeconds));
  else if (auto) schedule(c, 'autoMove', scaled(c, cfg.autoMovePauseSeconds));
  // A player who rolled keeps the rest of the turn's time to move.
  toTable(c, 'AD', { si });
  // A third six passes the turn: the roll goes out as an automatic one, so the
  // player is offered no token to move (a move the server would not take).
  toTable(c, 'RD', { dv: dice, auto: auto || turn.sixes === 3, si, ...extra, ...proof });
}

export function turnTimeout(c) {
  const { t, cfg } = c;
  const turn = t.turn;
  if (t.status !== 'playing' || !turn) return;
  const s = writableSeat(c, turn.seat);
  s.auto++;
  note(c, `${t.id}: seat ${turn.seat} timed out (${s.auto} in a row)`);
  // The message that shows the timed-out turn says how close the seat is to being removed.
  const extra = { autoTurns: s.auto, maxAutoTurns: cfg.maxAutoTurns };
  if (!turn.rolled) roll(c, true, extra);
  else autoMove(c, true, extra);
}

export function autoMove(c, auto, extra = {}) {
  const turn = c.t.turn;
  const move = rules.chooseMove(tokenMap(c.t), turn.seat, turn.dice);
  if (!move) {
    endTurn(c, false);
    return;
  }
  makeMove(c, move, auto, extra);
}

function makeMove(c, move, auto, extra = {}) {
  const { t, cfg } = c;
  const turn = writableTurn(c);
  const si = turn.seat;
  // The mover's tokens and the victim's change.
  const s = writableSeat(c, si);
  if (move.victim) writableSeat(c, move.victim.seat);
  rules.applyMove(tokenMap(t), si, move);
  turn.moved = true;
  turn.move = move;
  // Counted for the operator and end-to-end tests; tables stored before the counters start at 0.
  t.moves = (t.moves ?? 0) + 1;
  if (move.result === rules.MoveResult.Kill) t.captures = (t.captures ?? 0) + 1;
  t.lastMove = { seat: si, token: move.token, from: move.from, to: move.to, result: move.result,
    victim: move.victim ? { seat: move.victim.seat, token: move.victim.token } : null };
  if (rules.allHome(s.tokens)) {
    s.finished = true;
    s.rank = t.ranks.length + 1;
    t.ranks = [...t.ranks, { userId: s.userId, playerId: s.playerId, name: s.name, seat: si, rank: s.rank, isBot: s.isBot }];
  }
  schedule(c, 'afterMove', scaled(c, rules.animationSeconds(move, cfg.stepSeconds) + cfg.afterMovePauseSeconds));
  toTable(c, 'MUK', { si, kukari: move.token, auto, ...extra });
}

export function afterMove(c) {
  const turn = c.t.turn;
  const s = c.t.seats[turn.seat];
  const move = turn.move;
  if (s.finished) {
    toTable(c, 'userTmpWinner', { user: [{ playerId: s.playerId, chips: account(c, s.userId)?.chips ?? 0 }], rank: s.rank });
  }
  const again = !s.finished && turn.sixes < 3
    && (turn.dice === 6 || move.result === rules.MoveResult.Kill || move.result === rules.MoveResult.Home);
  endTurn(c, again);
}

// The turn is over: the same seat rolls again, or the next one plays, or the game ends.
export function endTurn(c, again) {
  const { t, cfg } = c;
  const turn = t.turn;
  const si = turn.seat;
  const s = t.seats[si];
  if (!s.isBot && s.auto >= cfg.maxAutoTurns) {
    note(c, `${t.id}: ${s.playerId} leaves after ${s.auto} automatic turns`);
    leaveSeat(c, si, 'leaveTable', 'autoTurns');
    return;
  }
  if (active(t).length <= 1) {
    endGame(c);
    return;
  }
  if (again) beginTurn(c, si, turn.dice === 6 ? turn.sixes : 0);
  else beginTurn(c, nextSeat(t, si), 0);
}

export function nextSeat(t, si) {
  const order = seatOrders[t.ms];
  const at = order.indexOf(si);
  for (let k = 1; k <= order.length; k++) {
    const n = order[(at + k) % order.length];
    if (t.seats[n] && !t.seats[n].finished) return n;
  }
  return si;
}

// The held turn's time starts to run: the deadline keeps exactly the time it had left.
export function releaseHold(c) {
  const { t } = c;
  const turn = writableTurn(c);
  turn.deadline = c.now + t.hold.remaining;
  t.pending = { kind: 'turnTimeout', at: turn.deadline };
  t.hold = null;
}

// A player who plays on without asking to rejoin first is back all the same. True when a hold ended.
function resumeIfHeld(c) {
  if (!c.t.hold) return false;
  releaseHold(c);
  return true;
}

// "RC": only the seat whose turn it is, once per turn.
export function rollRequest(c, userId) {
  const { t } = c;
  const si = seatOf(t, userId);
  if (t.status !== 'playing' || !t.turn) return drop(c, 'no running game');
  if (t.turn.seat !== si) return drop(c, `not the turn of seat ${si}`);
  if (t.turn.rolled) return drop(c, 'already rolled this turn');
  const resumed = resumeIfHeld(c);
  if (t.pending && t.pending.kind !== 'turnTimeout') return drop(c, 'turn is being played automatically', { keep: resumed });
  if (t.seats[si].auto !== 0) writableSeat(c, si).auto = 0;
  return roll(c, false);
}

// "MUK": the server computes the move itself; what the client says it captured is only compared.
export function moveRequest(c, userId, token, claim) {
  const { t } = c;
  const si = seatOf(t, userId);
  if (t.status !== 'playing' || !t.turn) return drop(c, 'no running game');
  const turn = t.turn;
  if (turn.seat !== si) return drop(c, `not the turn of seat ${si}`);
  if (!turn.rolled) return drop(c, 'no roll yet');
  if (turn.moved) return drop(c, 'already moved this turn');
  const resumed = resumeIfHeld(c);
  if (t.pending && t.pending.kind !== 'turnTimeout') return drop(c, 'turn is being played automatically', { keep: resumed });
  const move = rules.resolveMove(tokenMap(t), si, token, turn.dice);
  if (!move) return drop(c, `token ${token} cannot move ${turn.dice} from ${t.seats[si].tokens[token]}`, { keep: resumed });
  const kill = move.result === rules.MoveResult.Kill;
  if (claim.wk !== undefined && (claim.wk !== kill || (kill && (claim.okukari !== move.victim.token || claim.osi !== move.victim.seat)))) {
    note(c, `${t.id}: seat ${si} reported ${JSON.stringify(claim)} but the move gives ${kill ? `a capture of ${move.victim.seat}/${move.victim.token}` : 'no capture'}`, 'warn');
  }
  if (t.seats[si].auto !== 0) writableSeat(c, si).auto = 0;
  return makeMove(c, move, false);
}
