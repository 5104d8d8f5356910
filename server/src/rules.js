// The board and the moves, the same square for square as the client's board
// model. A token's position is −1 in base, 0–50 on the outer track (0 is its
// seat's start square), 51–55 in its home column and 56 at home. Track squares
// are shared: seat s at position p stands on square (13·s + 8 + p) mod 52.

export const base = -1;
export const home = 56;
export const lastTrack = 50;
export const tokensPerSeat = 4;

// The four start squares and the four squares five before them, as positions
// of any seat (shifting by 13 maps them onto themselves).
const safePositions = new Set([0, 8, 13, 21, 26, 34, 39, 47]);

export const MoveResult = Object.freeze({ Normal: 'Normal', Kill: 'Kill', Home: 'Home' });

export function trackSquare(seat, position) {
  return (13 * seat + 8 + position) % 52;
}

// Where a token stands: { base: seat }, { track: n }, { column: seat, index: 0–4 } or { home: seat }.
export function square(seat, position) {
  if (position === base) return { base: seat };
  if (position <= lastTrack) return { track: trackSquare(seat, position) };
  if (position < home) return { column: seat, index: position - lastTrack - 1 };
  return { home: seat };
}

export function isSafe(position) {
  return position > lastTrack || safePositions.has(position);
}

export function isValidPosition(p) {
  return Number.isInteger(p) && p >= base && p <= home;
}

// The position a token reaches with `dice`, or null when it cannot move.
export function target(position, dice) {
  if (position === base) return dice === 6 ? 0 : null;
  if (position === home) return null;
  const to = position + dice;
  return to <= home ? to : null;
}

// Token numbers of `seat` that may move with `dice`. `tokens` maps seat -> four positions.
export function candidates(tokens, seat, dice) {
  const mine = tokens[seat] ?? [];
  const out = [];
  for (let i = 0; i < mine.length; i++) if (target(mine[i], dice) !== null) out.push(i);
  return out;
}

// Opponent tokens standing on the track square of seat/position.
function opponentsOn(tokens, seat, position) {
  const sq = trackSquare(seat, position);
  const found = [];
  for (const [otherText, list] of Object.entries(tokens)) {
    const other = Number(otherText);
    if (other === seat) continue;
    list.forEach((p, token) => {
      if (p >= 0 && p <= lastTrack && trackSquare(other, p) === sq) found.push({ seat: other, token, position: p });
    });
  }
  return found;
}

// The outcome of moving `token` of `seat` by `dice`: { token, from, to, result, victim } or null when
// the move is not legal. A lone opponent token on an unsafe square is captured; two or more are never;
// leaving base lands on the start square, which is safe.
export function resolveMove(tokens, seat, token, dice) {
  const from = tokens[seat]?.[token];
  if (from === undefined) return null;
  const to = target(from, dice);
  if (to === null) return null;
  if (to === home) return { token, from, to, result: MoveResult.Home, victim: null };
  if (from === base || to > lastTrack) return { token, from, to, result: MoveResult.Normal, victim: null };
  const others = opponentsOn(tokens, seat, to);
  if (others.length === 1 && !isSafe(others[0].position)) {
    const { seat: vs, token: vt, position } = others[0];
    return { token, from, to, result: MoveResult.Kill, victim: { seat: vs, token: vt, position } };
  }
  return { token, from, to, result: MoveResult.Normal, victim: null };
}

// Applies a resolved move to `tokens` in place.
export function applyMove(tokens, seat, move) {
  tokens[seat][move.token] = move.to;
  if (move.victim) tokens[move.victim.seat][move.victim.token] = base;
}

export const allHome = (positions) => positions.every((p) => p === home);

// Seconds the client spends animating a move: 0.12 s a step (leaving base is one step), and for a
// capture the victim's walk back at 0.05 s a square plus its 0.4 s jump to the base slot.
export function animationSeconds(move, stepSeconds = 0.12) {
  const steps = move.from === base ? 1 : move.to - move.from;
  let s = steps * stepSeconds;
  if (move.victim) s += (move.victim.position + 1) * 0.05 + 0.4;
  return s;
}

// "check_kukari": would a token of seat `a` at `pa` and one of seat `b` at `pb` capture each other,
// i.e. do they stand on the same unsafe track square.
export function isKill(a, pa, b, pb) {
  if (a === b || !isValidPosition(pa) || !isValidPosition(pb)) return false;
  if (pa < 0 || pa > lastTrack || pb < 0 || pb > lastTrack) return false;
  return trackSquare(a, pa) === trackSquare(b, pb) && !isSafe(pa);
}

// Whether an opponent token could land on the token at seat/position with its next roll.
function threatened(tokens, seat, position) {
  if (position < 0 || isSafe(position)) return false;
  const sq = trackSquare(seat, position);
  for (const [otherText, list] of Object.entries(tokens)) {
    const other = Number(otherText);
    if (other === seat) continue;
    for (const p of list) {
      if (p < 0 || p > lastTrack) continue;
      for (let k = 1; k <= 6 && p + k <= lastTrack; k++) if (trackSquare(other, p + k) === sq) return true;
    }
  }
  return false;
}

// The bots' choice (also the automatic move of a timed-out seat): capture, reach home, leave base on
// a six, take a threatened token to safety, else advance the furthest token. Null when nothing moves.
export function chooseMove(tokens, seat, dice) {
  const moves = candidates(tokens, seat, dice).map((t) => resolveMove(tokens, seat, t, dice));
  if (moves.length === 0) return null;
  const pick = (pred) => moves.filter(pred).sort((a, b) => b.from - a.from)[0];
  const safeAfter = (m) => {
    const after = structuredClone(tokens);
    applyMove(after, seat, m);
    return !threatened(after, seat, m.to);
  };
  return pick((m) => m.result === MoveResult.Kill)
    ?? pick((m) => m.result === MoveResult.Home)
    ?? pick((m) => m.from === base)
    ?? pick((m) => threatened(tokens, seat, m.from) && safeAfter(m))
    ?? pick(() => true);
}
