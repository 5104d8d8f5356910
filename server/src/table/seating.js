// Who sits at a table: joining, bots filling empty seats, leaving, coming back after a result, and what
// the table does when its seats change outside a game.
import { reply } from '../envelope.js';
import {
  account, accountOf, enterRoom, eventResult, isOnline, leaveRoom, note, recordGame, refuse, schedule, scaled, takeBots, toOthers, toSeat,
  toTable, unchanged, writableSeat, writableSeats,
} from './context.js';
import { active, freeSeats, humans, present, seatOf, seatRecord, tableTexts } from './state.js';
import { seatObject, tableMessage } from './view.js';
import { beginTurn, nextSeat, releaseHold } from './turns.js';
import { prepareDice, revealUnfinished } from './proof.js';
import { endGame } from './results.js';

// "join": `user` (the driver's facts), `preferred` seat, `byCode` for a private table's room code, and
// `seatedAt`, the table the player already sits at (or null).
export function join(c, { user, preferred, byCode = false, seatedAt = null }) {
  const { t } = c;
  if (byCode) {
    const own = seatOf(t, user.id);
    if (own >= 0) {
      enterRoom(c, t.seats[own]);
      toSeat(c, t.seats[own], tableMessage(c));
      return unchanged(c);
    }
    if (t.status !== 'waiting' || freeSeats(t).length === 0) return refuse(c, tableTexts.noSuchCode);
  }
  // The table is named so the client can offer to go back to it or to leave it.
  if (seatedAt) return refuse(c, { message: tableTexts.alreadySeated, data: { tbid: seatedAt } });
  if (user.chips < t.bv) return refuse(c, tableTexts.notEnoughChips);
  return seat(c, user, preferred);
}

// Seats `user` and tells everyone; starts the countdown when the table is full.
export function seat(c, user, preferred) {
  const { t, cfg } = c;
  const free = freeSeats(t);
  const si = free.includes(preferred) ? preferred : free[0];
  const s = seatRecord(user);
  writableSeats(c)[si] = s;
  if (!c.accounts.has(user.id)) c.accounts.set(user.id, accountOf(user));
  // The joiner's table as it is now; the countdown, if this seat fills the table, follows as "RTS" for everyone.
  const joinerTable = s.isBot ? null : tableMessage(c);
  const full = free.length === 1;
  if (full) {
    t.status = 'countdown';
    t.countdownAt = c.now;
    schedule(c, 'start', scaled(c, cfg.startCountdownSeconds));
  } else if (!t.isPrivate && !t.botOnly && (!t.pending || t.pending.kind !== 'fillBots')) {
    schedule(c, 'fillBots', scaled(c, cfg.botWaitSeconds));
  }
  note(c, `${t.id}: ${user.isBot ? 'bot' : 'player'} ${user.publicId} takes seat ${si}`);
  enterRoom(c, s);
  if (joinerTable) toSeat(c, s, joinerTable);
  toOthers(c, s, reply('JT', seatObject(c, si)));
  if (full) toTable(c, 'RTS', { rts: cfg.startCountdownSeconds, ...prepareDice(c) });
  return si;
}

export function fillBots(c) {
  const { t } = c;
  if (t.status !== 'waiting' || t.isPrivate) return;
  const free = freeSeats(t);
  if (free.length === 0) return;
  const bots = takeBots(c, free.length);
  free.forEach((si, k) => seat(c, bots[k], si));
}

// `reason` tells the client why the server took the seat away (it is left out when the player asked).
export function removeSeat(c, si, en = 'leaveTable', reason = undefined) {
  const s = c.t.seats[si];
  toTable(c, en, reason ? { uid: s.oid, reason } : { uid: s.oid });
  leaveRoom(c, s);
  writableSeats(c)[si] = null;
  return s;
}

// After seats emptied outside a game: close, wait for players (and bots), or count down again.
export function afterSeatsChanged(c) {
  const { t, cfg } = c;
  t.pending = null;
  revealUnfinished(c);
  if (humans(t).length === 0 && !t.botOnly) {
    for (const si of present(t)) removeSeat(c, si);
    c.closed = true;
    note(c, `${t.id} closed`);
    return;
  }
  if (freeSeats(t).length === 0) {
    t.status = 'countdown';
    t.countdownAt = c.now;
    schedule(c, 'start', scaled(c, cfg.startCountdownSeconds));
    toTable(c, 'RTS', { rts: cfg.startCountdownSeconds, ...prepareDice(c) });
    return;
  }
  t.status = 'waiting';
  if (!t.isPrivate) schedule(c, 'fillBots', scaled(c, t.botOnly ? 0 : cfg.botWaitSeconds));
  else schedule(c, 'abandoned', scaled(c, cfg.abandonedGraceSeconds));
}

const anyoneOnline = (c) => humans(c.t).some((s) => isOnline(c, s.userId));

// A private table waits for its players as long as one of them is connected; once none is, it closes
// after abandonedGraceSeconds unless one comes back. Nothing is staked while it waits, so closing it
// moves no coins.
export function watchAbandoned(c) {
  const { t, cfg } = c;
  if (!t.isPrivate || t.status !== 'waiting' || anyoneOnline(c)) return unchanged(c);
  schedule(c, 'abandoned', scaled(c, cfg.abandonedGraceSeconds));
}

export function closeIfAbandoned(c) {
  const { t } = c;
  if (!t.isPrivate || t.status !== 'waiting' || anyoneOnline(c)) return;
  note(c, `${t.id}: nobody came back to the private table ${t.code}`);
  for (const si of present(t)) removeSeat(c, si, 'leaveTable', 'abandoned');
  afterSeatsChanged(c);
}

// A player leaves (by request or after too many automatic turns). In a running game the stake stays
// in the pot; when one player is left, that player wins.
export function leaveSeat(c, si, en = 'leaveTable', reason = undefined) {
  const { t } = c;
  const wasTurn = t.status === 'playing' && t.turn && t.turn.seat === si;
  const s = removeSeat(c, si, en, reason);
  note(c, `${t.id}: ${s.playerId} left (${t.status})`);
  if (t.status === 'playing') {
    // Leaving a running game loses it; a player who already finished keeps the rank.
    if (!s.isBot && !s.finished) {
      const a = account(c, s.userId);
      if (a) recordGame(c, s.userId, { level: a.level, exp: a.exp, chips: 0, diamonds: 0, won: false });
    }
    // Leaving an event game loses it, or leaving would be a way round the attempts.
    if (t.eventId && !s.isBot) eventResult(c, s.userId, false);
    const nobodyWatching = humans(t).length === 0 && !t.botOnly;
    if (active(t).length <= 1 || nobodyWatching) {
      t.pending = null;
      endGame(c);
      // Bots would otherwise play the game out for nobody before the table closes.
      if (nobodyWatching) afterSeatsChanged(c);
    } else if (wasTurn) {
      t.pending = null;
      beginTurn(c, nextSeat(t, si), 0);
    }
    return;
  }
  if (t.status === 'over') {
    if (humans(t).length === 0 && !t.botOnly) afterSeatsChanged(c);
    else goOnIfAllBack(c);
    return;
  }
  // waiting or counting down: the seat is free again
  afterSeatsChanged(c);
}

const allBack = (t) => humans(t).every((s) => s.back);

// A finished game whose players are all back goes on at once; the timer keeps the "GT" that answered the
// last of them ahead of the next game's messages.
export function goOnIfAllBack(c) {
  const { t } = c;
  if (t.status === 'over' && humans(t).length > 0 && allBack(t) && t.pending?.kind === 'nextGame') {
    schedule(c, 'nextGame', 0);
  }
}

// Who came back and can pay plays again; the others leave. A player who did not come back (or is not
// connected) is never charged for a game they would not see.
export function nextGame(c) {
  const { t } = c;
  if (t.status !== 'over') return;
  // An event's table plays one game: each entry is one attempt, asked for again from the event page.
  if (t.eventId) {
    for (const si of present(t)) removeSeat(c, si, 'leaveTable', 'eventGameOver');
    t.ranks = [];
    afterSeatsChanged(c);
    return;
  }
  for (const si of present(t)) {
    const s = t.seats[si];
    const u = account(c, s.userId);
    const away = !s.isBot && (!s.back || !isOnline(c, s.userId));
    if (away || !u || u.chips < t.bv) {
      removeSeat(c, si, 'leaveTable', away ? 'notBack' : undefined);
      if (away) note(c, `${t.id}: ${s.playerId} did not come back for the next game`);
    } else {
      Object.assign(writableSeat(c, si), { tokens: [-1, -1, -1, -1], finished: false, rank: null });
    }
  }
  t.ranks = [];
  t.status = 'waiting';
  afterSeatsChanged(c);
}

// "RJT": the player is at the table again. A turn held for them since a restart runs again from now;
// after a game, it says they play the next one. The answer is the table as it is now.
export function rejoin(c, userId) {
  const { t } = c;
  const si = seatOf(t, userId);
  if (si < 0) return refuse(c, tableTexts.gameOver);
  const s = t.seats[si];
  if (t.hold && t.turn && t.turn.seat === si) {
    releaseHold(c);
    note(c, `${t.id}: ${s.playerId} is back; the held turn goes on with ${t.turn.deadline - c.now} ms`);
  } else if (t.status === 'over' && !s.back) {
    writableSeat(c, si).back = true;
    note(c, `${t.id}: ${s.playerId} is back for the next game`);
    goOnIfAllBack(c);
  } else {
    unchanged(c);
  }
  enterRoom(c, s);
  toSeat(c, s, tableMessage(c));
}
