// A server stopped during a game and started again later on the same data: bots and pauses carry on with
// the time they had left, and a player's running turn waits for that player to come back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { openStore } from '../src/store.js';
import { manualClock } from '../src/clock.js';
import { barrier, signIn, startServer } from './harness.js';
import { advanceToNext, drive, join, privatePair, seated, tableOf } from './tablekit.js';
import { seedOf, verifyDice } from './dicekit.js';

const hour = 3600 * 1000;

// One data folder and one hand-driven clock across several server runs.
function restartable() {
  const clock = manualClock();
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'marigold-restart-'));
  const secrets = new Map();
  let t = null;
  return {
    clock, dataDir,
    async start() {
      t = await startServer({}, { clock, dataDir, secrets });
      return t;
    },
    async stop() { await t.close(); },
    async cleanup() {
      await t?.close().catch(() => {});
      fs.rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

const view = (t, id) => t.server.app.tables.snapshot(id);

async function back(t, playerId, tbid) {
  const c = await t.connect();
  assert.equal((await signIn(c, playerId)).data.tbid, tbid);
  c.send('RJT', { tbid });
  return { c, gt: (await c.next('GT')).data };
}

test('a bot\'s turn goes on with the time it had left, however long the server was down', async () => {
  const run = restartable();
  try {
    let t = await run.start();
    const c = await seated(t, 'device-restart-bot');
    await join(c, 2, 100);
    const table = tableOf(t, 'device-restart-bot');
    t.server.app.tables.fillNow(table.id);
    t.clock.advance(t.config.tables.startCountdownSeconds * 1000);
    await c.next('UTS');
    // A 1 with every token in base: the turn passes to the bot.
    t.server.app.tables.queueDice(table.id, [1]);
    c.send('RC', {});
    await c.next('RD');
    advanceToNext(t);
    assert.equal((await c.next('UTS')).data.nt, 2);
    t.clock.advance(300);
    const before = view(t, table.id);
    assert.equal(before.pending.kind, 'botRoll');

    await run.stop();
    run.clock.advance(10 * 60 * 1000);
    t = await run.start();
    const after = view(t, table.id);
    assert.deepEqual(after.pending, before.pending);
    assert.equal(after.turn.deadlineInMs, before.turn.deadlineInMs);
    assert.equal(after.turn.held, false, 'only a player\'s turn is held');

    const { c: again, gt } = await back(t, 'device-restart-bot', table.id);
    assert.equal(gt.tos, 2);
    t.clock.advance(after.pending.inMs - 1);
    await barrier(again);
    assert.equal(again.seen('RD').length, 0);
    t.clock.advance(1);
    assert.equal((await again.next('RD')).data.si, 2);
  } finally {
    await run.cleanup();
  }
});

test('a player\'s turn keeps its time until the player is back, even when that is late', async () => {
  // Without a heartbeat the outage is counted from the table's last save, here the start of the turn.
  for (const { heartbeat, left } of [{ heartbeat: true, left: 10000 }, { heartbeat: false, left: 16000 }]) {
    const run = restartable();
    try {
      let t = await run.start();
      const { table } = await privatePair(t, 'device-held-a', 'device-held-b');
      assert.equal(table.turn.seat, 0);
      t.clock.advance(6000);
      await run.stop();
      if (!heartbeat) {
        const store = openStore(run.dataDir, { url: process.env.MARIGOLD_STORE ?? null });
        store.setAlive(null);
        await store.close();
      }
      run.clock.advance(hour);
      t = await run.start();
      const rejoinWait = t.config.tables.rejoinWaitSeconds * 1000;
      assert.equal(rejoinWait, 60000);
      let s = view(t, table.id);
      assert.deepEqual([s.turn.held, s.turn.deadlineInMs, s.pending.kind, s.pending.inMs], [true, left, 'resumeTurn', rejoinWait]);
      const shown = Math.ceil(left / 1000 - t.config.tables.turnGraceSeconds);

      // The other player's return does not start the clock of a's turn.
      const { c: cb, gt: gtB } = await back(t, 'device-held-b', table.id);
      assert.deepEqual([gtB.tst, gtB.tos, gtB.Timer], ['RoundStarted', 0, shown]);
      assert.equal(view(t, table.id).turn.held, true);
      t.clock.advance(20000);
      await barrier(cb);
      assert.equal(cb.seen('RD').length, 0);

      const { gt: gtA } = await back(t, 'device-held-a', table.id);
      assert.deepEqual([gtA.tst, gtA.tos, gtA.Timer], ['RoundStarted', 0, shown]);
      s = view(t, table.id);
      assert.deepEqual([s.turn.held, s.turn.deadlineInMs, s.pending.kind, s.pending.inMs], [false, left, 'turnTimeout', left]);
      t.clock.advance(left - 1);
      await barrier(cb);
      assert.equal(cb.seen('RD').length, 0, `heartbeat ${heartbeat}: not before the time it had left`);
      t.clock.advance(1);
      const rd = (await cb.next('RD')).data;
      assert.deepEqual([rd.si, rd.auto, rd.autoTurns], [0, true, 1]);
    } finally {
      await run.cleanup();
    }
  }
});

test('a player who is not back within the wait gets the turn\'s time from then; restarts keep both', async () => {
  const run = restartable();
  try {
    let t = await run.start();
    const { table } = await privatePair(t, 'device-gone-a', 'device-gone-b');
    t.clock.advance(6000);
    await run.stop();
    run.clock.advance(hour);
    t = await run.start();
    assert.equal(view(t, table.id).pending.inMs, 60000);
    t.clock.advance(30000);
    await run.stop();
    run.clock.advance(hour);
    t = await run.start();
    let s = view(t, table.id);
    assert.deepEqual([s.turn.held, s.turn.deadlineInMs, s.pending.kind, s.pending.inMs], [true, 10000, 'resumeTurn', 30000]);
    t.clock.advance(30000);
    s = view(t, table.id);
    assert.deepEqual([s.turn.held, s.pending.kind, s.pending.inMs], [false, 'turnTimeout', 10000]);
    t.clock.advance(10000);
    s = view(t, table.id);
    assert.deepEqual([s.turn.seat, s.turn.rolled, s.seats[0].auto], [0, true, 1], 'then played automatically');
  } finally {
    await run.cleanup();
  }
});

test('a restart mid-game keeps the dice proof: the same seed, seeds and count, and the finished game verifies', async () => {
  const run = restartable();
  try {
    let t = await run.start();
    const names = ['device-proof-a', 'device-proof-b'];
    const rollData = (p) => ({ clientSeed: seedOf(p) });
    const pair = await privatePair(t, ...names);
    const table = pair.table;
    const commit = pair.cb.seen('RTS')[0].data.diceCommit;
    await drive(t, table, new Map([[names[0], pair.ca], [names[1], pair.cb]]), { rollData, until: (x) => x.dice.rolls >= 6 });
    await barrier(pair.ca, pair.cb);
    const rolls = pair.cb.seen('RD').map((m) => m.data);
    const before = view(t, table.id).dice;
    assert.equal(before.seatSeeds[0], seedOf(names[0]));

    await run.stop();
    run.clock.advance(60 * 1000);
    t = await run.start();
    assert.deepEqual(view(t, table.id).dice, before);
    const a = await back(t, names[0], table.id);
    const b = await back(t, names[1], table.id);
    assert.deepEqual([b.gt.diceCommit, b.gt.rollNo, b.gt.seatSeeds], [commit, rolls.length, before.seatSeeds]);
    await drive(t, tableOf(t, names[0]), new Map([[names[0], a.c], [names[1], b.c]]), { rollData, until: (x) => x.status === 'over' });
    const result = (await b.c.next('userWinner')).data;
    rolls.push(...b.c.seen('RD').map((m) => m.data));
    assert.ok(rolls.length > before.rollNo);
    assert.deepEqual(verifyDice(commit, result, rolls), []);
  } finally {
    await run.cleanup();
  }
});
