// The game tables: matchmaking, bots, turns, timers, stakes and results. The
// server decides every roll and move; clients only ask. A table's whole state is
// one plain object, written to SQLite in the same transaction as every change
// (and every coin it moves), so a restarted server carries on where it stopped.
// Each table has at most one pending action (start, a bot's roll, a turn's
// deadline, the end of a move's animation ...) kept as an absolute time. After
// a restart those times move later by the outage, and a player's running turn
// waits for that player to come back.
import crypto from 'node:crypto';
import * as rules from './rules.js';
import { reply } from './envelope.js';
import { picturePath } from './profile.js';
import { experienceFor, gainExperience, levelEntry } from './profile.js';

const seatOrders = { 2: [0, 2], 3: [0, 1, 2], 4: [0, 1, 2, 3] };

export const tableTexts = {
  alreadySeated: 'You are already at a table. Leave it first.',
  notEnoughChips: 'You have not enough chips!',
  noSuchCode: 'No table has this room code.',
  started: 'This game has already started.',
  full: 'This table is full.',
  gameOver: 'This game is over.',
  badChat: 'This message cannot be sent.',
};

export function createTables(app) {
  const { store, clock, log } = app;
  const cfg = app.config.tables;
  const tables = new Map(); // id -> state
  const timers = new Map(); // id -> clock timer handle
  const lastChat = new Map(); // users.id -> ms
  // Rolls queued by the operator's test hook (tables.testDice), per table id; kept in memory only.
  const queuedDice = new Map();
  // Counters for the operator and the load test: a timer is late when it fires over 50 ms after its time.
  const stats = { gamesFinished: 0, turns: 0, timers: 0, lateTimers: 0, maxLateMs: 0 };

  const scaled = (seconds) => Math.round(seconds * 1000 * cfg.timeScale);
  const between = ([lo, hi]) => scaled(lo + Math.random() * (hi - lo));
  const seatOf = (t, userId) => t.seats.findIndex((s) => s && s.userId === userId);
  const present = (t) => t.seats.map((s, i) => (s ? i : -1)).filter((i) => i >= 0);
  const active = (t) => present(t).filter((i) => !t.seats[i].finished);
  const humans = (t) => t.seats.filter((s) => s && !s.isBot);
  const tokenMap = (t) => Object.fromEntries(present(t).map((i) => [i, t.seats[i].tokens]));

  // ---- sending ----

  function toSeat(s, msg) {
    if (!s || s.isBot) return;
    app.sendTo(s.userId, msg);
  }
  function broadcast(t, en, data) {
    const msg = reply(en, data);
    for (const s of t.seats) toSeat(s, msg);
  }

  function seatObject(t, si, { withTurn = false } = {}) {
    const s = t.seats[si];
    if (!s) return {};
    const row = store.getById(s.userId);
    // A finished game is shown laid out for the next one.
    const dvp = t.status === 'over' ? [-1, -1, -1, -1] : [...s.tokens];
    const o = {
      _id: s.oid, playerId: s.playerId, si, name: s.name, chips: row ? row.chips : 0,
      isFacebook: s.isFacebook, isBot: s.isBot, dvp, pp: picturePath(s.playerId),
    };
    if (withTurn && t.turn && t.turn.seat === si && t.turn.rolled && !t.turn.moved) {
      o.MCount = 1;
      o.dv = t.turn.dice;
    }
    return o;
  }

  function tableMessage(t) {
    const data = {
      _id: t.id, name: t.name, ms: t.ms, ap: 0, userTurnTimer: cfg.userTurnTimer, tblBootedAmount: t.bv,
      pv: t.pot, modeType: t.modeType, privateTableCode: t.code ?? '',
      pi: [0, 1, 2, 3].map((si) => seatObject(t, si, { withTurn: true })),
    };
    const now = clock.now();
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
    return reply('GT', data);
  }

  // ---- state, persistence, timers ----

  function save(t) {
    store.saveTable(t.id, t.code, t, clock.now());
  }

  function disarm(t) {
    const h = timers.get(t.id);
    if (h !== undefined) clock.clearTimer(h);
    timers.delete(t.id);
  }

  function arm(t) {
    disarm(t);
    if (!t.pending) return;
    const at = t.pending.at;
    timers.set(t.id, clock.setTimer(() => fire(t.id, at), at - clock.now()));
  }

  function schedule(t, kind, delayMs) {
    t.pending = { kind, at: clock.now() + delayMs };
  }

  function commit(t, money = () => {}) {
    store.transaction(() => {
      money();
      save(t);
    });
    arm(t);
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
    t.pending = null;
    try {
      // Every write an action makes (seats, stakes, the table's state) commits together.
      store.transaction(() => actions[kind](t));
    } catch (e) {
      log.error('table', `${t.id} ${kind} failed: ${e.stack ?? e}`);
    }
  }

  const actions = {
    fillBots, start, turnTimeout, botRoll: (t) => roll(t, false), botMove: (t) => autoMove(t, false),
    autoMove: (t) => autoMove(t, true), pass: (t) => endTurn(t, false), afterMove, nextGame,
    // The player whose turn was held did not come back in time: the turn's time runs from now.
    resumeTurn: (t) => { if (t.hold) { releaseHold(t); commit(t); } },
  };

  function newId() {
    return crypto.randomBytes(12).toString('hex');
  }

  function newCode() {
    const used = new Set([...tables.values()].map((t) => t.code));
    for (;;) {
      const code = String(crypto.randomInt(100000, 1000000));
      if (!used.has(code)) return code;
    }
  }

  function makeTable({ ms, bv, isPrivate = false, botOnly = false, modeType = 4 }) {
    const id = newId();
    const t = {
      id, code: isPrivate ? newCode() : null, isPrivate, botOnly, ms, bv, modeType,
      name: `${isPrivate ? 'Private' : 'Table'} ${ms} x ${bv}`,
      status: 'waiting', seats: [null, null, null, null], pot: 0, game: 0, firstSeat: -1,
      turn: null, hold: null, ranks: [], pending: null, countdownAt: 0, createdAt: clock.now(),
      moves: 0, captures: 0, lastMove: null,
    };
    tables.set(id, t);
    return t;
  }

  function closeTable(t) {
    disarm(t);
    tables.delete(t.id);
    queuedDice.delete(t.id);
    store.transaction(() => store.deleteTable(t.id));
    log.info('table', `${t.id} closed`);
  }

  function seatRecord(user) {
    return {
      userId: user.id, oid: user.oid, playerId: user.player_id, name: user.user_name,
      isFacebook: user.is_facebook === 1, isBot: user.is_bot === 1,
      tokens: [-1, -1, -1, -1], auto: 0, finished: false, rank: null, back: true,
    };
  }

  function freeSeats(t) {
    return seatOrders[t.ms].filter((i) => !t.seats[i]);
  }

  // Seats `user` and tells everyone; starts the countdown when the table is full.
  function seat(t, user, preferred) {
    const free = freeSeats(t);
    const si = free.includes(preferred) ? preferred : free[0];
    t.seats[si] = seatRecord(user);
    // The joiner's table as it is now; the countdown, if this seat fills the table, follows as "RTS" for everyone.
    const joinerTable = tableMessage(t);
    const full = free.length === 1;
    if (full) {
      t.status = 'countdown';
      t.countdownAt = clock.now();
      schedule(t, 'start', scaled(cfg.startCountdownSeconds));
    } else if (!t.isPrivate && !t.botOnly && (!t.pending || t.pending.kind !== 'fillBots')) {
      schedule(t, 'fillBots', scaled(cfg.botWaitSeconds));
    }
    commit(t, () => store.setTable(user.id, t.id));
    log.info('table', `${t.id}: ${user.is_bot ? 'bot' : 'player'} ${user.user_id} takes seat ${si}`);
    toSeat(t.seats[si], joinerTable);
    const joined = reply('JT', seatObject(t, si));
    t.seats.forEach((s, i) => { if (i !== si) toSeat(s, joined); });
    if (full) broadcast(t, 'RTS', { rts: cfg.startCountdownSeconds });
    return si;
  }

  // Bots that sit nowhere and can pay, handed out one by one; new ones when the pool runs dry.
  function botPool(bv) {
    const seated = new Set();
    for (const t of tables.values()) for (const s of t.seats) if (s) seated.add(s.userId);
    const free = store.bots().filter((b) => !seated.has(b.id) && b.chips >= bv);
    const names = cfg.botNames;
    return () => free.shift() ?? store.createBot(names[crypto.randomInt(names.length)], cfg.botChips, clock.now());
  }

  function fillBots(t) {
    if (t.status !== 'waiting' || t.isPrivate) return;
    const next = botPool(t.bv);
    for (const si of freeSeats(t)) seat(t, next(), si);
  }

  // `reason` tells the client why the server took the seat away (it is left out when the player asked).
  function removeSeat(t, si, en = 'leaveTable', reason = undefined) {
    const s = t.seats[si];
    broadcast(t, en, reason ? { uid: s.oid, reason } : { uid: s.oid });
    t.seats[si] = null;
    lastChat.delete(s.userId);
    return s;
  }

  // Stakes are taken from every seat in one transaction; a seat that cannot pay, or a player who is no
  // longer connected, leaves instead, so nobody pays for a game they are not there to play.
  function start(t) {
    if (t.status !== 'countdown') return;
    const order = seatOrders[t.ms];
    const broke = order.filter((si) => {
      const s = t.seats[si];
      return (!s.isBot && !app.isOnline(s.userId)) || (store.getById(s.userId)?.chips ?? 0) < t.bv;
    });
    if (broke.length) {
      for (const si of broke) {
        const s = removeSeat(t, si);
        store.setTable(s.userId, null);
        log.info('table', `${t.id}: ${s.playerId} is gone or cannot pay the stake, and leaves`);
      }
      t.status = 'waiting';
      afterSeatsChanged(t);
      return;
    }
    t.status = 'playing';
    t.game++;
    t.ranks = [];
    for (const si of order) Object.assign(t.seats[si], { tokens: [-1, -1, -1, -1], auto: 0, finished: false, rank: null });
    const first = order[(order.indexOf(t.firstSeat) + 1) % order.length];
    t.firstSeat = first;
    commit(t, () => {
      for (const si of order) {
        if (!store.charge(t.seats[si].userId, t.bv)) throw new Error(`stake of seat ${si} could not be taken`);
      }
      t.pot += t.bv * order.length;
    });
    broadcast(t, 'CBV', { qId: `${t.id}-${t.game}`, bv: t.bv, s: order });
    for (const si of order) pushBalance(t.seats[si]);
    log.info('table', `${t.id}: game ${t.game} starts, pot ${t.pot}`);
    beginTurn(t, first, 0);
  }

  function pushBalance(s) {
    if (!s || s.isBot) return;
    const u = store.getById(s.userId);
    if (u) app.sendTo(s.userId, reply('UC', { chips: u.chips, diamonds: u.diamonds }));
  }

  function beginTurn(t, si, sixes) {
    stats.turns++;
    const s = t.seats[si];
    const now = clock.now();
    t.turn = { seat: si, rolled: false, moved: false, dice: 0, sixes, move: null,
      deadline: now + scaled(cfg.userTurnTimer + cfg.turnGraceSeconds) };
    t.hold = null;
    if (s.isBot) schedule(t, 'botRoll', between(cfg.botRollSeconds));
    else t.pending = { kind: 'turnTimeout', at: t.turn.deadline };
    commit(t);
    broadcast(t, 'UTS', { nt: si, turnTime: cfg.userTurnTimer, dvp: [...s.tokens] });
  }

  // `extra`: keys for "RD" (the count of automatic turns when the server rolls for a player).
  function roll(t, auto, extra = {}) {
    const turn = t.turn;
    const si = turn.seat;
    const s = t.seats[si];
    // Uniform 1–6 from the system's cryptographic source (randomInt rejects biased draws),
    // unless a test queued the next rolls.
    const queued = queuedDice.get(t.id);
    const dice = queued?.length ? queued.shift() : crypto.randomInt(1, 7);
    if (queued && !queued.length) queuedDice.delete(t.id);
    turn.rolled = true;
    turn.dice = dice;
    turn.sixes = dice === 6 ? turn.sixes + 1 : 0;
    const moves = rules.candidates(tokenMap(t), si, dice);
    if (turn.sixes === 3 || moves.length === 0) schedule(t, 'pass', scaled(cfg.noMovePauseSeconds));
    else if (s.isBot) schedule(t, 'botMove', between(cfg.botMoveSeconds));
    else if (auto) schedule(t, 'autoMove', scaled(cfg.autoMovePauseSeconds));
    // A player who rolled keeps the rest of the turn's time to move.
    commit(t);
    broadcast(t, 'AD', { si });
    // A third six passes the turn: the roll goes out as an automatic one, so the
    // player is offered no token to move (a move the server would not take).
    broadcast(t, 'RD', { dv: dice, auto: auto || turn.sixes === 3, si, ...extra });
  }

  function turnTimeout(t) {
    const turn = t.turn;
    if (t.status !== 'playing' || !turn) return;
    const s = t.seats[turn.seat];
    s.auto++;
    log.info('table', `${t.id}: seat ${turn.seat} timed out (${s.auto} in a row)`);
    // The message that shows the timed-out turn says how close the seat is to being removed.
    const extra = { autoTurns: s.auto, maxAutoTurns: cfg.maxAutoTurns };
    if (!turn.rolled) roll(t, true, extra);
    else autoMove(t, true, extra);
  }

  function autoMove(t, auto, extra = {}) {
    const turn = t.turn;
    const move = rules.chooseMove(tokenMap(t), turn.seat, turn.dice);
    if (!move) {
      endTurn(t, false);
      return;
    }
    makeMove(t, move, auto, extra);
  }

  function makeMove(t, move, auto, extra = {}) {
    const turn = t.turn;
    const si = turn.seat;
    const s = t.seats[si];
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
      t.ranks.push({ userId: s.userId, playerId: s.playerId, name: s.name, seat: si, rank: s.rank, isBot: s.isBot });
    }
    schedule(t, 'afterMove', scaled(rules.animationSeconds(move, cfg.stepSeconds) + cfg.afterMovePauseSeconds));
    commit(t);
    broadcast(t, 'MUK', { si, kukari: move.token, auto, ...extra });
  }

  function afterMove(t) {
    const turn = t.turn;
    const s = t.seats[turn.seat];
    const move = turn.move;
    if (s.finished) {
      const u = store.getById(s.userId);
      broadcast(t, 'userTmpWinner', { user: [{ playerId: s.playerId, chips: u ? u.chips : 0 }], rank: s.rank });
    }
    const again = !s.finished && turn.sixes < 3
      && (turn.dice === 6 || move.result === rules.MoveResult.Kill || move.result === rules.MoveResult.Home);
    endTurn(t, again);
  }

  // The turn is over: the same seat rolls again, or the next one plays, or the game ends.
  function endTurn(t, again) {
    const turn = t.turn;
    const si = turn.seat;
    const s = t.seats[si];
    if (!s.isBot && s.auto >= cfg.maxAutoTurns) {
      log.info('table', `${t.id}: ${s.playerId} leaves after ${s.auto} automatic turns`);
      leaveSeat(t, si, 'leaveTable', 'autoTurns');
      return;
    }
    if (active(t).length <= 1) {
      endGame(t);
      return;
    }
    if (again) beginTurn(t, si, turn.dice === 6 ? turn.sixes : 0);
    else beginTurn(t, nextSeat(t, si), 0);
  }

  function nextSeat(t, si) {
    const order = seatOrders[t.ms];
    const at = order.indexOf(si);
    for (let k = 1; k <= order.length; k++) {
      const n = order[(at + k) % order.length];
      if (t.seats[n] && !t.seats[n].finished) return n;
    }
    return si;
  }

  // The last player still on the board takes the next rank; the pot is split by rank and the rest is
  // the house's, and every ranked player's experience, level (and its reward) and game counts change, all
  // in the transaction that ends the game. Then the table waits for its players to say they are back.
  function endGame(t) {
    for (const si of active(t)) {
      const s = t.seats[si];
      s.finished = true;
      s.rank = t.ranks.length + 1;
      t.ranks.push({ userId: s.userId, playerId: s.playerId, name: s.name, seat: si, rank: s.rank, isBot: s.isBot });
    }
    const split = cfg.payout[String(t.ms)] ?? [];
    const pot = t.pot;
    const won = t.ranks.map((r) => Math.floor((pot * (split[r.rank - 1] ?? 0)) / 100));
    const houseTake = pot - won.reduce((a, b) => a + b, 0);
    t.status = 'over';
    t.turn = null;
    t.hold = null;
    t.pot = 0;
    for (const s of t.seats) if (s) s.back = s.isBot;
    schedule(t, 'nextGame', scaled(cfg.nextGameSeconds));
    commit(t, () => {
      t.ranks.forEach((r, i) => { if (won[i] > 0) store.addChips(r.userId, won[i]); });
      store.addHouse(houseTake);
      for (const r of t.ranks) if (!r.isBot) recordGame(t, r);
      save(t);
    });
    stats.gamesFinished++;
    const rows = t.ranks.map((r, i) => {
      const u = store.getById(r.userId);
      const row = { playerId: r.playerId, rank: r.rank, name: r.name, wamount: won[i], chips: u ? u.chips : null,
        diamonds: u ? u.diamonds : null };
      if (u && !r.isBot) {
        Object.assign(row, { level: u.level, exp: u.exp, nexp: levelEntry(app.config, u.level).endExp,
          totalGames: u.total_games, wonGames: u.won_games });
      }
      return row;
    });
    while (rows.length < 4) rows.push({});
    log.info('table', `${t.id}: game ${t.game} over, ${t.ranks.map((r, i) => `${r.playerId} #${r.rank} +${won[i]}`).join(', ')}, house ${houseTake}`);
    broadcast(t, 'userWinner', { pi: rows, nextIn: cfg.nextGameSeconds });
    for (const r of t.ranks) {
      const s = t.seats[r.seat];
      if (s && s.userId === r.userId) pushBalance(s);
    }
  }

  function recordGame(t, r) {
    const u = store.getById(r.userId);
    if (!u) return;
    const g = gainExperience(app.config.levels, u.level, u.exp, experienceFor(r.rank));
    store.recordGame(u.id, { ...g, won: r.rank === 1 });
    if (g.level !== u.level) {
      log.info('table', `${t.id}: ${r.playerId} reaches level ${g.level} (+${g.chips} chips, +${g.diamonds} diamonds)`);
    }
  }

  const allBack = (t) => humans(t).every((s) => s.back);

  // A finished game whose players are all back goes on at once; the timer keeps the "GT" that answered the
  // last of them ahead of the next game's messages.
  function goOnIfAllBack(t) {
    if (t.status === 'over' && humans(t).length > 0 && allBack(t) && t.pending?.kind === 'nextGame') {
      schedule(t, 'nextGame', 0);
    }
  }

  // Who came back and can pay plays again; the others leave. A player who did not come back (or is not
  // connected) is never charged for a game they would not see.
  function nextGame(t) {
    if (t.status !== 'over') return;
    for (const si of present(t)) {
      const s = t.seats[si];
      const u = store.getById(s.userId);
      const away = !s.isBot && (!s.back || !app.isOnline(s.userId));
      if (away || !u || u.chips < t.bv) {
        removeSeat(t, si, 'leaveTable', away ? 'notBack' : undefined);
        store.setTable(s.userId, null);
        if (away) log.info('table', `${t.id}: ${s.playerId} did not come back for the next game`);
      } else {
        Object.assign(s, { tokens: [-1, -1, -1, -1], finished: false, rank: null });
      }
    }
    t.ranks = [];
    t.status = 'waiting';
    afterSeatsChanged(t);
  }

  // After seats emptied outside a game: close, wait for players (and bots), or count down again.
  function afterSeatsChanged(t) {
    t.pending = null;
    if (humans(t).length === 0 && !t.botOnly) {
      for (const si of present(t)) store.setTable(removeSeat(t, si).userId, null);
      closeTable(t);
      return;
    }
    if (freeSeats(t).length === 0) {
      t.status = 'countdown';
      t.countdownAt = clock.now();
      schedule(t, 'start', scaled(cfg.startCountdownSeconds));
      commit(t);
      broadcast(t, 'RTS', { rts: cfg.startCountdownSeconds });
      return;
    }
    t.status = 'waiting';
    if (!t.isPrivate) schedule(t, 'fillBots', scaled(t.botOnly ? 0 : cfg.botWaitSeconds));
    commit(t);
  }

  // A player leaves (by request or after too many automatic turns). In a running game the stake stays
  // in the pot; when one player is left, that player wins.
  function leaveSeat(t, si, en = 'leaveTable', reason = undefined) {
    const wasTurn = t.status === 'playing' && t.turn && t.turn.seat === si;
    const s = removeSeat(t, si, en, reason);
    store.setTable(s.userId, null);
    log.info('table', `${t.id}: ${s.playerId} left (${t.status})`);
    if (t.status === 'playing') {
      const nobodyWatching = humans(t).length === 0 && !t.botOnly;
      if (active(t).length <= 1 || nobodyWatching) {
        t.pending = null;
        endGame(t);
        // Bots would otherwise play the game out for nobody before the table closes.
        if (nobodyWatching) afterSeatsChanged(t);
      } else if (wasTurn) {
        t.pending = null;
        beginTurn(t, nextSeat(t, si), 0);
      } else {
        commit(t);
      }
      return;
    }
    if (t.status === 'over') {
      if (humans(t).length === 0 && !t.botOnly) afterSeatsChanged(t);
      else {
        goOnIfAllBack(t);
        commit(t);
      }
      return;
    }
    // waiting or counting down: the seat is free again
    afterSeatsChanged(t);
  }

  // ---- requests ----

  function tableOf(userId) {
    for (const t of tables.values()) if (seatOf(t, userId) >= 0) return t;
    return null;
  }

  function canJoin(user, bv) {
    // The table is named so the client can offer to go back to it or to leave it.
    const at = tableOf(user.id);
    if (at) return { message: tableTexts.alreadySeated, data: { tbid: at.id } };
    if (user.chips < bv) return tableTexts.notEnoughChips;
    return null;
  }

  function joinPublic(user, ms, bv) {
    const refusal = canJoin(user, bv);
    if (refusal) return refusal;
    let t = [...tables.values()].find((x) => !x.isPrivate && !x.botOnly && x.status === 'waiting' && x.ms === ms
      && x.bv === bv && freeSeats(x).length > 0);
    if (!t) t = makeTable({ ms, bv });
    seat(t, user);
    return null;
  }

  function createPrivate(user, ms, bv, color, modeType) {
    const refusal = canJoin(user, bv);
    if (refusal) return refusal;
    const t = makeTable({ ms, bv, isPrivate: true, modeType });
    seat(t, user, color);
    log.info('table', `${t.id}: private table ${t.code} opened by ${user.user_id}`);
    return null;
  }

  function joinPrivate(user, code) {
    const t = [...tables.values()].find((x) => x.code === code);
    if (!t) return tableTexts.noSuchCode;
    if (seatOf(t, user.id) >= 0) {
      app.sendTo(user.id, tableMessage(t));
      return null;
    }
    if (t.status !== 'waiting') return tableTexts.started;
    if (freeSeats(t).length === 0) return tableTexts.full;
    const refusal = canJoin(user, t.bv);
    if (refusal) return refusal;
    seat(t, user);
    return null;
  }

  // "RJT": the player is at the table again. A turn held for them since a restart runs again from now;
  // after a game, it says they play the next one.
  function rejoin(user, tbid) {
    const t = tableOf(user.id);
    if (!t || t.id !== tbid) {
      if (!t && user.tbid) store.setTable(user.id, null);
      return null;
    }
    const si = seatOf(t, user.id);
    const s = t.seats[si];
    if (t.hold && t.turn && t.turn.seat === si) {
      releaseHold(t);
      log.info('table', `${t.id}: ${s.playerId} is back; the held turn goes on with ${t.turn.deadline - clock.now()} ms`);
      commit(t);
    } else if (t.status === 'over' && !s.back) {
      s.back = true;
      log.info('table', `${t.id}: ${s.playerId} is back for the next game`);
      goOnIfAllBack(t);
      commit(t);
    }
    return tableMessage(t);
  }

  // The held turn's time starts to run: the deadline keeps exactly the time it had left.
  function releaseHold(t) {
    t.turn.deadline = clock.now() + t.hold.remaining;
    t.pending = { kind: 'turnTimeout', at: t.turn.deadline };
    t.hold = null;
  }

  function leave(user, en) {
    const t = tableOf(user.id);
    if (!t) return false;
    leaveSeat(t, seatOf(t, user.id), en);
    return true;
  }

  // "RC": only the seat whose turn it is, once per turn.
  function rollRequest(user) {
    const t = tableOf(user.id);
    const si = t ? seatOf(t, user.id) : -1;
    if (!t || t.status !== 'playing' || !t.turn) return 'no running game';
    if (t.turn.seat !== si) return `not the turn of seat ${si}`;
    if (t.turn.rolled) return 'already rolled this turn';
    resumeIfHeld(t);
    if (t.pending && t.pending.kind !== 'turnTimeout') return 'turn is being played automatically';
    t.seats[si].auto = 0;
    roll(t, false);
    return null;
  }

  // A player who plays on without asking to rejoin first is back all the same.
  function resumeIfHeld(t) {
    if (!t.hold) return;
    releaseHold(t);
    commit(t);
  }

  // "MUK": the server computes the move itself; what the client says it captured is only compared.
  function moveRequest(user, token, claim) {
    const t = tableOf(user.id);
    const si = t ? seatOf(t, user.id) : -1;
    if (!t || t.status !== 'playing' || !t.turn) return 'no running game';
    const turn = t.turn;
    if (turn.seat !== si) return `not the turn of seat ${si}`;
    if (!turn.rolled) return 'no roll yet';
    if (turn.moved) return 'already moved this turn';
    resumeIfHeld(t);
    if (t.pending && t.pending.kind !== 'turnTimeout') return 'turn is being played automatically';
    const move = rules.resolveMove(tokenMap(t), si, token, turn.dice);
    if (!move) return `token ${token} cannot move ${turn.dice} from ${t.seats[si].tokens[token]}`;
    const kill = move.result === rules.MoveResult.Kill;
    if (claim.wk !== undefined && (claim.wk !== kill || (kill && (claim.okukari !== move.victim.token || claim.osi !== move.victim.seat)))) {
      log.warn('table', `${t.id}: seat ${si} reported ${JSON.stringify(claim)} but the move gives ${kill ? `a capture of ${move.victim.seat}/${move.victim.token}` : 'no capture'}`);
    }
    t.seats[si].auto = 0;
    makeMove(t, move, false);
    return null;
  }

  function chat(user, message) {
    const t = tableOf(user.id);
    if (!t) return 'not at a table';
    const now = clock.now();
    const last = lastChat.get(user.id);
    if (last !== undefined && now - last < cfg.chatIntervalSeconds * 1000 && now >= last) return 'too soon';
    lastChat.set(user.id, now);
    broadcast(t, 'tableChat', { si: seatOf(t, user.id), message });
    return null;
  }

  function positionsOf(user) {
    const t = tableOf(user.id);
    return t ? { table: t.id, tokens: tokenMap(t) } : null;
  }

  // ---- restart, inspection, bot tables ----

  // Every time of a table moves later by the time the server was down, so a bot, a countdown or a pause
  // carries on with what it had left. A player's running turn waits for that player: its time left is held
  // until they rejoin, or until rejoinWaitSeconds have passed.
  function restore() {
    const now = clock.now();
    const aliveAt = store.aliveAt();
    const loaded = store.loadTables();
    for (const { id, state: t, updatedMs } of loaded) {
      // The heartbeat is at most a second old; a table saved after it proves the server ran until then.
      const lastAlive = Math.max(aliveAt ?? updatedMs, updatedMs);
      const outage = Math.max(0, now - lastAlive);
      if (t.pending) t.pending.at += outage;
      if (t.turn) t.turn.deadline += outage;
      if (t.countdownAt) t.countdownAt += outage;
      const s = t.turn ? t.seats[t.turn.seat] : null;
      if (t.status === 'playing' && s && !s.isBot && t.pending?.kind === 'turnTimeout') {
        t.hold = { remaining: Math.max(0, t.pending.at - now) };
        t.pending = { kind: 'resumeTurn', at: now + scaled(cfg.rejoinWaitSeconds) };
      }
      if (!t.pending && t.status === 'waiting' && !t.isPrivate) schedule(t, 'fillBots', scaled(cfg.botWaitSeconds));
      tables.set(id, t);
      if (outage > 0) log.info('table', `${id}: the server was down ${outage} ms${t.hold ? `; seat ${t.turn.seat}'s turn waits with ${t.hold.remaining} ms` : ''}`);
    }
    // Stored shifted, so a second restart does not count this outage against anyone again.
    store.transaction(() => { for (const t of tables.values()) save(t); });
    for (const t of tables.values()) arm(t);
    if (tables.size) log.info('table', `restored ${tables.size} table(s)`);
  }

  function snapshot(t) {
    const now = clock.now();
    return {
      id: t.id, code: t.code, isPrivate: t.isPrivate, botOnly: t.botOnly, ms: t.ms, bv: t.bv, status: t.status,
      game: t.game, pot: t.pot, moves: t.moves ?? 0, captures: t.captures ?? 0, lastMove: t.lastMove ?? null,
      seats: t.seats.map((s, si) => (s ? {
        si, playerId: s.playerId, _id: s.oid, name: s.name, isBot: s.isBot, tokens: [...s.tokens], auto: s.auto,
        finished: s.finished, rank: s.rank, online: s.isBot || app.isOnline(s.userId),
        back: t.status !== 'over' || s.isBot || s.back === true,
      } : null)),
      turn: t.turn ? { seat: t.turn.seat, rolled: t.turn.rolled, moved: t.turn.moved, dice: t.turn.dice,
        sixes: t.turn.sixes, deadlineInMs: t.hold ? t.hold.remaining : t.turn.deadline - now,
        held: Boolean(t.hold) } : null,
      pending: t.pending ? { kind: t.pending.kind, inMs: t.pending.at - now } : null,
    };
  }

  function startBotTables(count, ms, bv) {
    const made = [];
    const next = botPool(bv);
    for (let i = 0; i < count; i++) {
      const t = makeTable({ ms, bv, botOnly: true });
      for (const si of freeSeats(t)) seat(t, next(), si);
      made.push(t.id);
    }
    return made;
  }


  // The operator's "fill now": a public table waiting for players gets its bots at once.
  function fillNow(id) {
    const t = tables.get(id);
    if (!t) return 'no such table';
    if (t.isPrivate || t.botOnly || t.status !== 'waiting') return 'the table is not a public one waiting for players';
    disarm(t);
    t.pending = null;
    fillBots(t);
    return null;
  }

  // Test hook: the table's next rolls, in order, before the random ones resume.
  function queueDice(id, values) {
    if (!tables.has(id)) return 'no such table';
    queuedDice.set(id, [...values]);
    log.info('table', `${id}: ${values.length} roll(s) queued by the operator`);
    return null;
  }

  function stopAll() {
    for (const t of tables.values()) disarm(t);
  }

  // Requests change a table in one transaction too.
  const atomic = (fn) => (...args) => store.transaction(() => fn(...args));

  return {
    tables, stats, texts: tableTexts,
    joinPublic: atomic(joinPublic), createPrivate: atomic(createPrivate), joinPrivate: atomic(joinPrivate),
    leave: atomic(leave), rollRequest: atomic(rollRequest), moveRequest: atomic(moveRequest),
    rejoin: atomic(rejoin), chat, positionsOf, tableOf,
    restore, stopAll, startBotTables: atomic(startBotTables), fillNow: atomic(fillNow), queueDice,
    snapshot: (id) => (tables.has(id) ? snapshot(tables.get(id)) : null),
    list: () => [...tables.values()].map(snapshot),
  };
}
