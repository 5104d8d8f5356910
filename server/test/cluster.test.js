import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { openStore } from '../src/store.js';
import { createLeases } from '../src/cluster/leases.js';
import { onPostgres } from './harness.js';

const url = process.env.MARIGOLD_STORE ?? null;

// Two processes on one database: two stores on the same data folder (SQLite: one file; Postgres: one database).
async function twoNodes(fn, ttlMs = 5000) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'marigold-cluster-'));
  const sa = openStore(dir, { url });
  const sb = openStore(dir, { url });
  try {
    await fn(createLeases(sa.db, { nodeId: 'node-a', ttlMs }), createLeases(sb.db, { nodeId: 'node-b', ttlMs }), { sa, sb, dir });
  } finally {
    await sa.close();
    await sb.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

test('a table has one owner at a time; a lease renewed in time is kept, one left to lapse is taken over', async () => {
  await twoNodes((a, b) => {
    const t0 = 1_000_000;
    assert.equal(a.claim('t1', t0), true);
    assert.equal(a.claim('t2', t0), true);
    assert.equal(b.claim('t1', t0 + 1), false, 'held by a');
    assert.equal(a.claim('t1', t0 + 2), true, 'its own again');
    assert.deepEqual(a.lease('t1'), { tableId: 't1', owner: 'node-a', epoch: 1, expiresMs: t0 + 2 + 5000 });

    // Renewed just before it would lapse: still a's.
    assert.deepEqual(a.renew(t0 + 4999), []);
    assert.deepEqual(b.lapsed(t0 + 5500), []);
    assert.equal(b.claim('t1', t0 + 5500), false);

    // a stops renewing: both lapse, b takes one, and a learns at its next renewal that it lost it.
    const late = t0 + 4999 + 5000;
    assert.deepEqual(b.lapsed(late).map((l) => [l.tableId, l.owner]), [['t1', 'node-a'], ['t2', 'node-a']]);
    assert.deepEqual(a.lapsed(late), [], 'a process never takes over from itself');
    assert.equal(b.claim('t1', late), true);
    assert.deepEqual([b.lease('t1').owner, b.lease('t1').epoch, b.holds('t1', late)], ['node-b', 2, true]);
    assert.deepEqual(a.renew(late + 1), ['t1']);
    assert.deepEqual([a.holds('t1', late + 1), a.holds('t2', late + 1)], [false, true]);
    // a's renewal came before b's claim of the other one: it stays a's.
    assert.equal(b.claim('t2', late + 2), false);
    assert.equal(a.lease('t2').epoch, 1);

    // a cut off from the database renews nothing: from its lease's end on it may write the table only after
    // claiming it again, which fails once b has taken it.
    const cutOff = late + 1 + 5000;
    assert.deepEqual([a.holds('t2', cutOff - 1), a.holds('t2', cutOff)], [true, false]);
    assert.equal(b.claim('t2', cutOff), true);
    assert.equal(a.claim('t2', cutOff + 1), false);
  });
});

test('a process that stops hands its tables over at once, and the processes see each other', async () => {
  await twoNodes((a, b) => {
    a.alive('127.0.0.1:4001', 10);
    b.alive('127.0.0.1:4002', 20);
    a.alive('127.0.0.1:4001', 30);
    assert.deepEqual(b.nodes(), [
      { id: 'node-a', address: '127.0.0.1:4001', startedMs: 10, aliveMs: 30 },
      { id: 'node-b', address: '127.0.0.1:4002', startedMs: 20, aliveMs: 20 },
    ]);
    for (const id of ['t1', 't2', 't3']) assert.equal(a.claim(id, 100), true);
    a.release('t1');
    assert.equal(b.claim('t1', 101), true);
    a.releaseAll();
    a.leave();
    assert.deepEqual([b.claim('t2', 102), b.claim('t3', 102)], [true, true]);
    assert.deepEqual(a.all().map((l) => [l.tableId, l.owner]), [['t1', 'node-b'], ['t2', 'node-b'], ['t3', 'node-b']]);
    assert.deepEqual(b.nodes().map((n) => n.id), ['node-b']);
    assert.deepEqual([a.renew(103), a.holds('t2', 103)], [[], false], 'a holds nothing any more');
  });
});

test('a Postgres database of an older version gets the migrations after it', { skip: !onPostgres && 'Postgres only' }, async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'marigold-pgmigrate-'));
  try {
    let store = openStore(dir, { url });
    store.createUser({ playerId: 'device-old', isFacebook: false, userName: '', firstName: '', lastName: '',
      chips: 1234, diamonds: 5, deviceId: '', now: 1 });
    // Back to version 6: no cluster tables, no open tables' offers.
    store.db.exec(`DROP TABLE table_leases; DROP TABLE cluster_nodes; DROP INDEX game_tables_offer;
      ALTER TABLE game_tables DROP COLUMN offer; ALTER TABLE game_tables DROP COLUMN seats_free; UPDATE schema_version SET version = 6`);
    await store.close();
    store = openStore(dir, { url });
    try {
      assert.equal(store.db.prepare('SELECT version FROM schema_version').get().version, 8);
      assert.equal(store.findByPlayerId('device-old').chips, 1234);
      assert.equal(createLeases(store.db, { nodeId: 'n' }).claim('t', 1), true);
      store.db.exec('UPDATE schema_version SET version = 99');
    } finally {
      await store.close();
    }
    assert.throws(() => openStore(dir, { url }), /database version 99 is newer than this server/);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('the keeper renews in time, and another process takes over a dead owner\'s tables within a lease and a third', async () => {
  const { manualClock } = await import('../src/clock.js');
  const { startLeaseKeeper } = await import('../src/cluster/keeper.js');
  await twoNodes((a, b) => {
    const clock = manualClock();
    const lostByA = [];
    const adoptedByB = [];
    const ka = startLeaseKeeper({ leases: a, clock, address: 'a', onLost: (id) => lostByA.push(id) });
    // b refuses the first table it is offered (say it cannot load it): the lease goes back for another try.
    let refuse = true;
    const kb = startLeaseKeeper({ leases: b, clock, address: 'b', onAdopt: (id) => {
      if (refuse) { refuse = false; return false; }
      adoptedByB.push(id);
      return true;
    } });
    a.claim('t1', clock.now());
    clock.advance(10 * a.ttlMs);
    assert.deepEqual([a.lease('t1').owner, adoptedByB], ['node-a', []], 'renewed all along');

    // a dies: its timer stops, nothing is released.
    ka.stop({ release: false });
    const died = clock.now();
    while (adoptedByB.length === 0 && clock.now() - died < 3 * a.ttlMs) clock.advance(kb.everyMs);
    assert.deepEqual(adoptedByB, ['t1']);
    assert.ok(clock.now() - died <= a.ttlMs + 2 * kb.everyMs, `taken over after ${clock.now() - died} ms`);
    assert.deepEqual([b.lease('t1').owner, b.lease('t1').epoch], ['node-b', 3], 'a, b (handed back), b');
    kb.stop();
    assert.deepEqual([a.all(), a.nodes().map((n) => n.id)], [[], ['node-a']], 'b handed its tables over as it stopped');
    assert.deepEqual(lostByA, []);
  }, 3000);
});
