// Dice the player can verify: the shared vectors, a played game whose every roll re-derives from the
// revealed seed, the client seed's cases, test dice that turn the proof off, and the test-only cheat.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import crypto from 'node:crypto';
import Database from 'better-sqlite3';
import { ConfigError, loadConfig } from '../src/config.js';
import { createSeedSealer } from '../src/table/sealed_seed.js';
import { commitmentOf, drawnSeed, rollValue } from '../src/table/fair_dice.js';
import { barrier, onPostgres, startServer } from './harness.js';
import { advanceToNext, drive, join, privatePair, seated, tableOf } from './tablekit.js';
import { seedOf, verifyDice } from './dicekit.js';

const vectors = JSON.parse(fs.readFileSync(new URL('../../tests/fixtures/fair-dice.json', import.meta.url), 'utf8'));

test('the shared vectors: commitments, drawn seeds and rolls, the rejected bytes included', () => {
  for (const v of vectors.commitments) assert.equal(commitmentOf(v.serverSeed), v.commit);
  for (const v of vectors.drawnSeeds) assert.equal(drawnSeed(v.serverSeed, v.seat).toString('hex'), v.seed);
  for (const v of vectors.rolls) {
    const got = rollValue(v.serverSeed, v.clientSeeds.map((h) => Buffer.from(h, 'hex')), v.rollNo);
    assert.equal(got, v.value, `${v.serverSeed.slice(0, 8)} ${v.clientSeeds.length} seed(s) roll ${v.rollNo}`);
  }
});

test('a stored seed opens only under its key and in its own table\'s row', () => {
  const key = crypto.randomBytes(32);
  const seed = crypto.randomBytes(32).toString('hex');
  const table = { id: 'tb-1', status: 'playing', dice: { seed, rolls: 3, seats: ['drawn', null, null, null] } };
  const stored = createSeedSealer(key).stored(table);
  assert.ok(!JSON.stringify(stored).includes(seed));
  assert.equal(table.dice.seed, seed, 'the table in memory keeps its seed');
  const errors = [];
  const log = { error: (tag, text) => errors.push(text) };
  assert.deepEqual(createSeedSealer(key).opened(JSON.parse(JSON.stringify(stored)), log), table);
  for (const [name, sealer, state] of [
    ['another key', createSeedSealer(crypto.randomBytes(32)), stored],
    ['another table\'s row', createSeedSealer(key), { ...stored, id: 'tb-2' }],
  ]) {
    assert.equal(sealer.opened(state, log).dice, null, name);
  }
  assert.equal(errors.length, 2);
});

// Seat 0 brings its seed (sent again with every roll), seat 1 never acts (its turns run out, so its seed
// is drawn, until it is removed), seats 2 and 3 are bots. Everything "RD" said and the result, as seat 0 saw it.
async function playFourSeats(t, names) {
  const [a, b] = names;
  const ca = await seated(t, a);
  const cb = await seated(t, b);
  await join(ca, 4, 100);
  await join(cb, 4, 100);
  const table = tableOf(t, a);
  t.server.app.tables.fillNow(table.id);
  const rts = await ca.next('RTS');
  t.clock.advance(t.config.tables.startCountdownSeconds * 1000);
  await ca.next('UTS');
  await drive(t, table, new Map([[a, ca], [b, cb]]), {
    idle: new Set([b]), rollData: () => ({ clientSeed: seedOf(a) }), until: (x) => x.status === 'over',
  });
  const result = await ca.next('userWinner');
  await barrier(ca, cb);
  return { ca, cb, table, rts: rts.data, result: result.data, rolls: ca.seen('RD').map((m) => m.data) };
}

describe('a played game', () => {
  let t;
  before(async () => { t = await startServer(); });
  after(async () => { await t.close(); });

  test('every roll, the players\', the automatic ones and the bots\', re-derives from the revealed seed', async () => {
    const { cb, table, rts, result, rolls } = await playFourSeats(t, ['device-fair-a', 'device-fair-b']);
    assert.match(rts.diceCommit, /^[0-9a-f]{64}$/);
    assert.deepEqual(verifyDice(rts.diceCommit, result, rolls), []);
    assert.ok(rolls.length > 20);
    const first = (si) => rolls.find((rd) => rd.si === si);
    assert.deepEqual([first(0).clientSeed, first(0).seedDrawn], [seedOf('device-fair-a'), undefined]);
    for (const si of [1, 2, 3]) assert.deepEqual([first(si).clientSeed, first(si).seedDrawn], [undefined, true], `seat ${si}`);
    assert.ok(first(1).auto, 'seat 1 rolled automatically');
    // The seed is named once, on the seat's first roll.
    assert.equal(rolls.filter((rd) => rd.clientSeed || rd.seedDrawn).length, 4);
    // Seat 1 was removed after its automatic turns: it gets no reveal.
    assert.ok(cb.seen('leaveTable').length > 0);
    assert.equal(cb.seen('userWinner').length + cb.seen('diceReveal').length, 0);
    // The operator sees the finished game's seed; the seed never went to the log.
    assert.deepEqual(t.server.app.tables.snapshot(table.id).dice.last,
      { seed: result.diceSeed, commit: rts.diceCommit, rollNo: result.rollNo });
    assert.ok(t.logs.every((line) => !line.includes(result.diceSeed)));
  });

  test('a running game\'s seed is in no message, no log line and not in the operator\'s view', async () => {
    const { ca, cb, table } = await privatePair(t, 'device-fair-run-a', 'device-fair-run-b');
    ca.send('RC', { clientSeed: seedOf('run') });
    await cb.next('RD');
    const seed = table.dice.seed;
    const view = t.server.app.tables.snapshot(table.id);
    assert.deepEqual([view.dice.proof, view.dice.commit, view.dice.rollNo], ['on', commitmentOf(seed), 1]);
    cb.send('RJT', { tbid: table.id });
    const gt = (await cb.next('GT')).data;
    assert.deepEqual([gt.diceCommit, gt.rollNo, gt.seatSeeds], [commitmentOf(seed), 1, [seedOf('run'), null, null, null]]);
    let stored;
    if (onPostgres) {
      stored = t.server.store.db.prepare('SELECT state FROM game_tables WHERE id = ?').get(table.id).state;
    } else {
      const db = new Database(path.join(t.dataDir, 'marigold.sqlite'), { readonly: true });
      stored = db.prepare('SELECT state FROM game_tables WHERE id = ?').get(table.id).state;
      db.close();
    }
    assert.ok(JSON.parse(stored).dice.sealedSeed, 'the stored table keeps its seed sealed');
    const everything = JSON.stringify([view, ca.all, cb.all, t.logs, stored]);
    assert.ok(!everything.includes(seed));
  });
});

describe('the client seed', () => {
  let t;
  before(async () => { t = await startServer(); });
  after(async () => { await t.close(); });

  const good = seedOf('cases');
  const cases = [
    { name: 'its own', first: { clientSeed: good }, keys: { clientSeed: good }, logged: false },
    { name: 'left out', first: {}, keys: { seedDrawn: true }, logged: false },
    { name: 'uppercase', first: { clientSeed: good.toUpperCase() }, keys: { seedDrawn: true }, logged: true },
    { name: 'too short', first: { clientSeed: good.slice(2) }, keys: { seedDrawn: true }, logged: true },
    { name: 'not text', first: { clientSeed: 12 }, keys: { seedDrawn: true }, logged: true },
    { name: 'an object', first: { clientSeed: { hex: good } }, keys: { seedDrawn: true }, logged: true },
  ];
  for (const [k, { name, first, keys, logged }] of cases.entries()) {
    test(`${name}: the roll happens, and a later seed changes nothing`, async () => {
      const { ca, cb, table } = await privatePair(t, `device-seed-${k}-a`, `device-seed-${k}-b`);
      const logsBefore = t.logs.length;
      ca.send('RC', first);
      const rd = (await cb.next('RD')).data;
      assert.deepEqual({ clientSeed: rd.clientSeed, seedDrawn: rd.seedDrawn, rollNo: rd.rollNo },
        { clientSeed: undefined, seedDrawn: undefined, ...keys, rollNo: 1 });
      assert.equal(t.logs.slice(logsBefore).some((l) => /malformed clientSeed/.test(l)), logged);
      // Seat 0's later seeds are ignored; seat 2 brings its own. The proof holds.
      await drive(t, table, new Map([[`device-seed-${k}-a`, ca], [`device-seed-${k}-b`, cb]]), {
        rollData: (p) => ({ clientSeed: seedOf(p.endsWith('-a') ? 'another' : 'seat 2') }), until: (x) => x.status === 'over',
      });
      const result = (await cb.next('userWinner')).data;
      const rolls = cb.seen('RD').map((m) => m.data);
      assert.deepEqual(rolls.filter((r) => r.clientSeed || r.seedDrawn).map((r) => [r.si, r.clientSeed ?? 'drawn']),
        [[0, keys.clientSeed ?? 'drawn'], [2, seedOf('seat 2')]], 'each seat named once');
      assert.deepEqual(verifyDice(cb.seen('RTS')[0].data.diceCommit, result, rolls), []);
      assert.equal(table.dice, null);
    });
  }
});

describe('test dice', () => {
  let t;
  before(async () => { t = await startServer({ tables: { testDice: true } }); });
  after(async () => { await t.close(); });

  test('queued before the countdown: no commitment, "off" in "RTS", "GT" and the result, logged once', async () => {
    const a = await seated(t, 'device-queued-a');
    await join(a, 2, 100);
    const table = tableOf(t, 'device-queued-a');
    t.server.app.tables.queueDice(table.id, [6, 6]);
    t.server.app.tables.fillNow(table.id);
    const rts = (await a.next('RTS')).data;
    assert.deepEqual([rts.diceProof, rts.diceCommit], ['off', undefined]);
    t.clock.advance(t.config.tables.startCountdownSeconds * 1000);
    await a.next('UTS');
    a.send('RJT', { tbid: table.id });
    const gt = (await a.next('GT')).data;
    assert.deepEqual([gt.diceProof, gt.diceCommit, gt.rollNo], ['off', undefined, undefined]);
    await drive(t, table, new Map([['device-queued-a', a]]), { until: (x) => x.status === 'over' });
    const result = (await a.next('userWinner')).data;
    assert.deepEqual([result.diceProof, result.diceSeed], ['off', undefined]);
    assert.ok(a.seen('RD').every((m) => m.data.rollNo === undefined));
    assert.equal(t.logs.filter((l) => l.includes(table.id) && /test dice: no dice proof/.test(l)).length, 1);
  });

  test('queued during a game: the proof ends at that roll', async () => {
    const { ca, cb, table } = await privatePair(t, 'device-queued-late-a', 'device-queued-late-b');
    assert.ok(cb.seen('RTS')[0].data.diceCommit);
    t.server.app.tables.queueDice(table.id, [2]);
    ca.send('RC', {});
    assert.equal((await cb.next('RD')).data.rollNo, undefined);
    cb.send('RJT', { tbid: table.id });
    assert.equal((await cb.next('GT')).data.diceProof, 'off');
  });
});

describe('the cheat setting', () => {
  test('is refused unless the test dice are allowed', () => {
    assert.throws(() => loadConfig({}, { tables: { cheatDiceAtRoll: 5 } }), ConfigError);
    assert.throws(() => loadConfig({}, { tables: { testDice: true, cheatDiceAtRoll: 0 } }), ConfigError);
    assert.equal(loadConfig({}, { tables: { testDice: true, cheatDiceAtRoll: 5 } }).tables.cheatDiceAtRoll, 5);
  });

  test('roll 5 fails the verifier, and no other', async () => {
    const t = await startServer({ tables: { testDice: true, cheatDiceAtRoll: 5 } });
    try {
      const { rts, result, rolls } = await playFourSeats(t, ['device-cheat-a', 'device-cheat-b']);
      assert.deepEqual(verifyDice(rts.diceCommit, result, rolls), [5]);
      assert.ok(t.logs.some((l) => /roll 5 is not the committed die/.test(l)));
    } finally {
      await t.close();
    }
  });
});

test('a countdown undone reveals its seed to whoever is still there, and the next countdown commits anew', async () => {
  const t = await startServer();
  try {
    const a = await seated(t, 'device-undone-a');
    const b = await seated(t, 'device-undone-b');
    a.send('createPrivateTable', { gameType: 'ludo', type: 'normal', modeType: 4, bv: 100, ms: 2, kukariColor: 0 });
    const code = (await a.next('GT')).data.privateTableCode;
    b.send('joinPrivateTable', { privateTableCode: Number(code) });
    await b.next('GT');
    const first = (await a.next('RTS')).data.diceCommit;
    const table = tableOf(t, 'device-undone-a');
    a.send('RJT', { tbid: table.id });
    const gt = (await a.next('GT')).data;
    assert.deepEqual([gt.tst, gt.diceCommit, gt.rollNo], ['RoundTimerStarted', first, undefined], 'the countdown\'s "GT" has the commitment');
    b.send('leaveTable', {});
    const reveal = (await a.next('diceReveal')).data;
    assert.deepEqual([commitmentOf(reveal.diceSeed), reveal.rollNo], [first, 0]);
    assert.equal(b.seen('diceReveal').length, 0, 'not to the one who left');
    b.send('joinPrivateTable', { privateTableCode: Number(code) });
    const second = (await a.next('RTS')).data.diceCommit;
    assert.notEqual(second, first);
    advanceToNext(t);
    await a.next('UTS');
  } finally {
    await t.close();
  }
});
