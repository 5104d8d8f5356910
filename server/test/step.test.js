// The table's step on its own: no server, no database, no clock. Its input is frozen, so a step that
// changed the table it was given would throw.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import os from 'node:os';
import { loadConfig } from '../src/config.js';
import { createStep } from '../src/table/step.js';
import { newTable } from '../src/table/state.js';
import * as rules from '../src/rules.js';

const config = loadConfig({ dataDir: os.tmpdir() });
const step = createStep(config);

function deepFreeze(o) {
  for (const v of Object.values(o)) if (v && typeof v === 'object') deepFreeze(v);
  return Object.freeze(o);
}

const bot = (id) => ({ id, oid: `oid-${id}`, playerId: `bot-${id}`, name: `Bot${id}`, publicId: String(100000 + id),
  isFacebook: false, isBot: true, chips: 1000, diamonds: 0, level: 0, exp: 0, totalGames: 0, wonGames: 0 });

// The server seed the driver would draw for each game's dice proof.
const seed = '46fd2245486d8a2d920585b66e1e76e4987a16350f4cd8a8a169c9c7dc70c517';

// A small deterministic source for the dice and the bots' pauses.
function numbers(seed) {
  let x = seed;
  return () => {
    x = (x * 1103515245 + 12345) % 2147483648;
    return x / 2147483648;
  };
}

test('bots play games to their end through the step alone, every coin accounted for', () => {
  const next = numbers(7);
  const bots = [1, 2, 3, 4].map(bot);
  const accounts = new Map(bots.map((b) => [b.id, { chips: b.chips, diamonds: 0, level: 0, exp: 0, totalGames: 0, wonGames: 0 }]));
  let house = 0;
  let table = newTable({ id: 'tb', ms: 4, bv: 100, botOnly: true }, 0);
  let out = step(deepFreeze(table), { kind: 'fillBots', facts: { bots, seed }, dice: 1, random: 0 }, 0);
  let games = 0;
  let rolls = 0;
  const coins = () => [...accounts.values()].reduce((sum, a) => sum + a.chips, 0) + house + out.table.pot;
  const start = coins();
  for (let steps = 0; games < 3; steps++) {
    assert.ok(steps < 20000, 'the games end');
    assert.equal(out.changed, true);
    table = deepFreeze(out.table);
    const { kind, at } = out.pending;
    const event = { kind, dice: 1 + Math.floor(next() * 6), random: next(), facts: { seed } };
    out = step(table, event, at);
    if (out.needs) {
      assert.deepEqual(out.needs, { accounts: true });
      out = step(table, { ...event, facts: { seed, accounts: new Map([...accounts].map(([id, a]) => [id, { ...a }])), online: new Set() } }, at);
    }
    for (const m of out.money) {
      if (m.kind === 'house') house += m.chips;
      else if (m.kind === 'game') assert.fail('bots gain no experience');
      else accounts.get(m.userId).chips += m.chips;
    }
    if (out.diceUsed) rolls++;
    games += out.counts.gamesFinished;
    assert.equal(coins(), start, `after ${kind}`);
    // Every message of a bot table goes to the table's room, in the order the rules made them.
    for (const item of out.outbox) assert.equal(item.to, 'table');
    const ens = out.outbox.map((item) => item.msg.en);
    if (ens.includes('RD')) assert.deepEqual(ens.slice(0, 2), ['AD', 'RD']);
  }
  assert.ok(rolls > 3 * 4 * 4, 'a roll for every token home, at least');
  assert.ok(house > 0);
});

test('a request out of turn is dropped with the very table it was given, and nothing to send or store', () => {
  const players = [1, 2].map((id) => ({ ...bot(id), isBot: false, playerId: `device-${id}` }));
  let out = step(newTable({ id: 'tp', ms: 2, bv: 100, isPrivate: true, code: '123456' }, 0), { kind: 'join', user: players[0], dice: 1, random: 0 }, 0);
  const facts = { accounts: new Map(players.map((p) => [p.id, { chips: 1000, diamonds: 0, level: 0, exp: 0, totalGames: 0, wonGames: 0 }])), online: new Set([1, 2]), seed };
  out = step(out.table, { kind: 'join', user: players[1], byCode: true, facts, dice: 1, random: 0 }, 0);
  assert.deepEqual(out.outbox.map((item) => [item.to ?? Object.keys(item)[0], item.msg?.en]),
    [['join', undefined], ['seat', 'GT'], ['others', 'JT'], ['table', 'RTS']], 'the room first, then the joiner, the others, everyone');
  out = step(out.table, { kind: 'start', facts, dice: 1, random: 0 }, out.pending.at);
  assert.deepEqual(out.money.map((m) => [m.kind, m.userId, m.chips]), [['stake', 1, -100], ['stake', 2, -100]]);
  const table = deepFreeze(out.table);
  assert.equal(table.turn.seat, 0);
  for (const event of [{ kind: 'roll', userId: 2 }, { kind: 'move', userId: 1, token: 0, claim: {} }]) {
    const dropped = step(table, { ...event, dice: 6, random: 0 }, table.pending.at - 1);
    assert.equal(dropped.table, table, event.kind);
    assert.deepEqual([dropped.changed, dropped.outbox, dropped.money, dropped.diceUsed], [false, [], [], false], event.kind);
    assert.match(dropped.dropped, /not the turn|no roll/);
  }
  const refused = step(table, { kind: 'join', user: { ...players[0], id: 3 }, byCode: true, dice: 1, random: 0 }, 0);
  assert.deepEqual([refused.table, refused.refusal, refused.outbox], [table, 'No open table has this room code.', []]);
});

test('a players\' game on frozen input too: requests, timeouts, chat, a restart and a rejoin, the removal, leaving', () => {
  const human = (id) => ({ ...bot(id), isBot: false, playerId: `device-${id}` });
  const accounts = new Map([1, 2].map((id) => [id, { chips: 1000, diamonds: 0, level: 0, exp: 0, totalGames: 0, wonGames: 0 }]));
  const next = numbers(11);
  let table = newTable({ id: 'th', ms: 2, bv: 100, isPrivate: true, code: '654321' }, 0);
  let now = 0;
  const seen = [];
  const play = (event, at = now) => {
    now = at;
    const frozen = deepFreeze(table);
    let ev = { dice: 1 + Math.floor(next() * 6), random: next(), facts: { seed }, ...event };
    let out = step(frozen, ev, now);
    if (out.needs) {
      ev = { ...ev, facts: { seed, accounts: new Map([...accounts].map(([id, a]) => [id, { ...a }])), online: new Set([1, 2]) } };
      out = step(frozen, ev, now);
    }
    for (const m of out.money) if (m.kind === 'stake' || m.kind === 'payout') accounts.get(m.userId).chips += m.chips;
    seen.push(...out.outbox.filter((item) => item.msg).map((item) => item.msg));
    if (out.changed) table = out.table;
    return out;
  };
  play({ kind: 'join', user: human(1) });
  play({ kind: 'join', user: human(2), byCode: true });
  play({ kind: 'start' }, table.pending.at);
  let restarted = false;
  for (let steps = 0; table.status === 'playing'; steps++) {
    assert.ok(steps < 5000, 'the game ends');
    const { turn, pending } = table;
    const mine = turn.seat === 2 && pending.kind === 'turnTimeout';
    if (mine && !restarted) {
      // The server stops mid-turn: the turn is held until the player is back.
      restarted = true;
      play({ kind: 'restore', outage: 60000 });
      assert.deepEqual([Boolean(table.hold), table.pending.kind], [true, 'resumeTurn']);
      play({ kind: 'rejoin', userId: 2 });
      assert.deepEqual([table.hold, table.pending.kind], [null, 'turnTimeout']);
    } else if (mine && !turn.rolled) {
      play({ kind: 'chat', userId: 2, message: 'hello' });
      play({ kind: 'roll', userId: 2 });
    } else if (mine) {
      const tokens = Object.fromEntries(table.seats.map((s, si) => [si, s?.tokens]).filter(([, v]) => v));
      play({ kind: 'move', userId: 2, token: rules.chooseMove(tokens, 2, turn.dice).token, claim: { wk: false } });
    } else {
      play({ kind: pending.kind }, pending.at); // seat 0 never acts: its turns run out
    }
  }
  assert.ok(restarted);
  const removal = seen.find((m) => m.en === 'leaveTable');
  assert.deepEqual(removal?.data, { uid: 'oid-1', reason: 'autoTurns' });
  assert.deepEqual(seen.filter((m) => m.en === 'RD' && m.data.si === 0).map((m) => m.data.autoTurns), [1, 2, 3, 4, 5]);
  assert.ok(seen.some((m) => m.en === 'tableChat'));
  assert.deepEqual(table.ranks.map((r) => [r.userId, r.rank]), [[2, 1]]);
  assert.deepEqual([accounts.get(1).chips, accounts.get(2).chips], [900, 1080]);
  const left = play({ kind: 'leave', userId: 2, en: 'leaveTable' });
  assert.equal(left.closed, true, 'a private table without players closes');
});
