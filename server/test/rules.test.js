import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import * as rules from '../src/rules.js';

const fixture = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'tests', 'fixtures', 'ludo-rules.json');

// Positions of four seats; seats not named are absent from the table.
const board = (layout) => Object.fromEntries(Object.entries(layout).map(([s, p]) => [Number(s), [...p]]));

function outcome(tokens, seat, dice) {
  return {
    candidates: rules.candidates(tokens, seat, dice),
    moves: rules.candidates(tokens, seat, dice).map((t) => {
      const m = rules.resolveMove(tokens, seat, t, dice);
      return { token: t, to: m.to, result: m.result, victim: m.victim ? { seat: m.victim.seat, token: m.victim.token } : null };
    }),
  };
}

test('the shared rule cases agree with the rules engine', () => {
  // Both test suites read it; without it the server's rules would go unchecked against the client's.
  assert.ok(fs.existsSync(fixture), `the shared rule cases are missing: ${fixture}`);
  const { squares, cases } = JSON.parse(fs.readFileSync(fixture, 'utf8'));
  for (const sq of squares) {
    assert.deepEqual(rules.square(sq.seat, sq.position), sq.square, `seat ${sq.seat} position ${sq.position}`);
  }
  assert.ok(cases.length > 0);
  for (const c of cases) {
    const got = outcome(board(c.tokens), c.seat, c.dice);
    assert.deepEqual(got.candidates, c.candidates, c.name);
    assert.deepEqual(got.moves, c.moves, c.name);
  }
});

test('squares: each seat walks its own path over the shared track', () => {
  const cases = [
    [0, -1, { base: 0 }], [0, 0, { track: 8 }], [0, 43, { track: 51 }], [0, 44, { track: 0 }], [0, 50, { track: 6 }],
    [0, 51, { column: 0, index: 0 }], [0, 55, { column: 0, index: 4 }], [0, 56, { home: 0 }],
    [1, 0, { track: 21 }], [2, 0, { track: 34 }], [3, 0, { track: 47 }], [3, 5, { track: 0 }], [2, 50, { track: 32 }],
  ];
  for (const [seat, p, sq] of cases) assert.deepEqual(rules.square(seat, p), sq, `seat ${seat} position ${p}`);
  // Square 7 of a seat's own quarter (the one before its start square) is never entered by that seat.
  for (let s = 0; s < 4; s++) {
    const walked = new Set(Array.from({ length: 51 }, (_, p) => rules.trackSquare(s, p)));
    assert.equal(walked.size, 51);
    assert.equal(walked.has((13 * s + 7) % 52), false);
  }
  // The safe squares are the same eight for every seat.
  for (let s = 0; s < 4; s++) {
    const safe = [...Array(51).keys()].filter(rules.isSafe).map((p) => rules.trackSquare(s, p)).sort((a, b) => a - b);
    assert.deepEqual(safe, [3, 8, 16, 21, 29, 34, 42, 47]);
  }
});

test('moves: base needs a six, home needs the exact roll, captures follow the safe squares', () => {
  const cases = [
    // name, tokens, seat, dice, candidates, [token, to, result, victim]
    ['all in base, no six', { 0: [-1, -1, -1, -1] }, 0, 5, [], []],
    ['all in base, six', { 0: [-1, -1, -1, -1] }, 0, 6, [0, 1, 2, 3], [0, 0, 'Normal', null]],
    ['50 + 6 reaches home', { 0: [50, -1, -1, -1] }, 0, 6, [0, 1, 2, 3], [0, 56, 'Home', null]],
    ['51 + 6 overshoots', { 0: [51, 56, 56, 56] }, 0, 6, [], []],
    ['53 with a 4 cannot move, 10 can', { 0: [53, 10, 56, 56] }, 0, 4, [1], [1, 14, 'Normal', null]],
    // seat 0 at 14 is track 22; seat 1 at 1 stands there too
    ['lone opponent on an unsafe square', { 0: [10, -1, -1, -1], 1: [1, -1, -1, -1] }, 0, 4, [0], [0, 14, 'Kill', { seat: 1, token: 0 }]],
    // seat 0 at 13 is track 21, seat 1's start square
    ['lone opponent on a start square', { 0: [10, -1, -1, -1], 1: [0, -1, -1, -1] }, 0, 3, [0], [0, 13, 'Normal', null]],
    // seat 0 at 8 is track 16, five before seat 1's start
    ['lone opponent five before a start', { 0: [5, -1, -1, -1], 2: [34, -1, -1, -1] }, 0, 3, [0], [0, 8, 'Normal', null]],
    ['two opponent tokens block', { 0: [10, -1, -1, -1], 1: [1, 1, -1, -1] }, 0, 4, [0], [0, 14, 'Normal', null]],
    ['one token each of two opponents', { 0: [10, -1, -1, -1], 1: [1, -1, -1, -1], 2: [40, -1, -1, -1] }, 0, 4, [0], [0, 14, 'Normal', null]],
    ['own token is no victim', { 0: [10, 14, -1, -1] }, 0, 4, [0, 1], [0, 14, 'Normal', null]],
    ['leaving base never captures', { 0: [-1, 56, 56, 56], 3: [13, -1, -1, -1] }, 0, 6, [0], [0, 0, 'Normal', null]],
    // seat 3 at 5 is track 0, past track 51; seat 0 at 44 stands there
    ['wraps past track 51', { 3: [2, 56, 56, 56], 0: [44, -1, -1, -1] }, 3, 3, [0], [0, 5, 'Kill', { seat: 0, token: 0 }]],
    ['home column is nobody else\'s', { 0: [48, -1, -1, -1], 1: [40, -1, -1, -1] }, 0, 5, [0], [0, 53, 'Normal', null]],
  ];
  for (const [name, layout, seat, dice, cands, expect] of cases) {
    const tokens = board(layout);
    assert.deepEqual(rules.candidates(tokens, seat, dice), cands, name);
    if (expect.length) {
      const [token, to, result, victim] = expect;
      const m = rules.resolveMove(tokens, seat, token, dice);
      assert.deepEqual([m.to, m.result, m.victim && { seat: m.victim.seat, token: m.victim.token }], [to, result, victim], name);
    }
  }
  assert.equal(rules.resolveMove(board({ 0: [56, -1, -1, -1] }), 0, 0, 1), null, 'a token at home stays');
  assert.equal(rules.resolveMove(board({ 0: [1, -1, -1, -1] }), 0, 4, 1), null, 'no such token');
});

test('the bot takes a capture, then home, then a token out of base, then safety, then the furthest', () => {
  const cases = [
    ['capture first', { 0: [10, 50, -1, -1], 1: [1, -1, -1, -1] }, 0, 4, 0],
    ['home before leaving base', { 0: [50, -1, -1, -1] }, 0, 6, 0],
    ['leave base on a six', { 0: [20, -1, -1, -1] }, 0, 6, 1],
    // token 1 at 23 (track 31) has seat 2's token at 45 (track 27) four behind; 23+3 = 26 is safe
    ['run from danger', { 0: [30, 23, -1, -1], 2: [45, -1, -1, -1] }, 0, 3, 1],
    ['else the furthest', { 0: [5, 30, 12, -1] }, 0, 3, 1],
  ];
  for (const [name, layout, seat, dice, token] of cases) {
    assert.equal(rules.chooseMove(board(layout), seat, dice).token, token, name);
  }
  assert.equal(rules.chooseMove(board({ 0: [-1, -1, -1, -1] }), 0, 3), null);
});

test('check_kukari and the move animation time', () => {
  assert.equal(rules.isKill(0, 14, 1, 1), true);
  assert.equal(rules.isKill(0, 13, 1, 0), false, 'a start square is safe');
  assert.equal(rules.isKill(3, 5, 2, 18), true, 'seat 3 at 5 and seat 2 at 18 share track 0');
  assert.equal(rules.isKill(3, 51, 2, 1), false);
  assert.equal(rules.isKill(3, -1, 2, -1), false);
  assert.equal(rules.isKill(1, 10, 1, 10), false, 'one seat never captures itself');
  const close = (a, b) => Math.abs(a - b) < 1e-9;
  assert.ok(close(rules.animationSeconds({ from: 10, to: 15, victim: null }), 0.6));
  assert.ok(close(rules.animationSeconds({ from: -1, to: 0, victim: null }), 0.12));
  assert.ok(close(rules.animationSeconds({ from: 10, to: 14, victim: { position: 1 } }), 0.48 + 0.1 + 0.4));
});
