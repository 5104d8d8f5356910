// Writes whose result nobody reads wait for the next statement that answers (on Postgres: one pipelined
// batch with it, or with the COMMIT). Whatever waits, a failure must take back what it would have taken
// back had every statement answered at once: the step's own writes, or the whole group. Run on both stores
// (`npm test`, `npm run test:pg`): the outcomes must be the same.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { openStore } from '../src/store.js';

async function withStore(fn) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'marigold-queued-'));
  const store = openStore(dir, { url: process.env.MARIGOLD_STORE ?? null });
  try {
    const user = (name) => store.createUser({ playerId: name, isFacebook: false, userName: '', firstName: '', lastName: '',
      chips: 500, diamonds: 0, deviceId: '', now: 1 }).id;
    await fn(store, [user('a'), user('b'), user('c')]);
  } finally {
    await store.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// A write that fails in the database (a balance may not go below 0) and whose result is not read.
const badGame = (store, id) => store.recordGame(id, { level: 1, exp: 1, chips: -1e6, diamonds: 0, won: false });
const tbids = (store, ids) => ids.map((id) => store.getById(id).tbid);

test('a step whose queued write fails takes back its own writes only, before it returns', async () => {
  const cases = [
    // [what the failing step does before and after its bad write]
    { name: 'a write, then the bad one', step: (store, [, b]) => { store.setTable(b, 'B'); badGame(store, b); } },
    { name: 'the bad one in a nested transaction, then a write', step: (store, [, b]) => {
      store.transaction(() => badGame(store, b));
      store.setTable(b, 'B');
    } },
    { name: 'a held save, then the bad one', step: (store, [, b]) => { store.saveTable('t2', null, { v: 2 }, 1); badGame(store, b); } },
    { name: 'the bad one, then a nested transaction', step: (store, [, b]) => {
      badGame(store, b);
      store.transaction(() => store.setTable(b, 'B'));
    } },
  ];
  for (const { name, step } of cases) {
    await withStore(async (store, ids) => {
      const [a, b, c] = ids;
      store.inGroup(() => { store.setTable(a, 'A'); store.saveTable('t1', null, { v: 1 }, 1); });
      assert.throws(() => store.inGroup(() => step(store, ids)), (e) => e.code !== undefined, name);
      // The next step's nested transaction that throws still takes its write back.
      store.inGroup(() => {
        store.setTable(c, 'C');
        assert.throws(() => store.transaction(() => { store.setTable(a, 'nested'); throw new Error('nested failed'); }), /nested failed/);
      });
      assert.equal(store.flush(), true, name);
      assert.deepEqual(tbids(store, [a, b, c]), ['A', null, 'C'], name);
      assert.deepEqual(store.loadTables().map((t) => t.id), ['t1'], name);
      assert.equal(store.getById(b).chips, 500, name);
    });
  }
});

test('reads inside a step see the writes queued before them', async () => {
  await withStore(async (store, [a, b]) => {
    store.inGroup(() => {
      store.setTable(a, 'A');
      store.recordGame(b, { level: 2, exp: 10, chips: 30, diamonds: 0, won: true });
      assert.equal(store.getById(a).tbid, 'A');
      const seen = store.getById(b);
      assert.deepEqual([seen.level, seen.chips, seen.won_games], [2, 530, 1]);
      // A conditional write whose result is read answers at once, after what was queued.
      assert.equal(store.charge(b, 531), false);
      assert.equal(store.charge(b, 530), true);
    });
    assert.equal(store.flush(), true);
    assert.equal(store.getById(b).chips, 0);
    assert.equal(store.ledger().levels, 30);
  });
});

test('a step that throws drops its queued writes, and sends nothing for them', async () => {
  await withStore(async (store, [a, b]) => {
    store.inGroup(() => store.setTable(a, 'A'));
    const before = store.db.trips?.();
    assert.throws(() => store.inGroup(() => {
      store.setTable(b, 'B');
      store.transaction(() => store.setTable(a, 'inner'));
      throw new Error('step failed');
    }), /step failed/);
    if (before) assert.equal(store.db.trips().batches, before.batches, 'its writes and savepoints never went out');
    // A nested transaction that throws takes back its writes only; the step goes on.
    store.inGroup(() => {
      store.setTable(b, 'B2');
      assert.throws(() => store.transaction(() => { store.setTable(a, 'inner'); throw new Error('inner failed'); }), /inner failed/);
    });
    assert.equal(store.flush(), true);
    assert.deepEqual(tbids(store, [a, b]), ['A', 'B2']);
  });
});

test('a COMMIT whose queued writes fail commits none of the group, and the next group works', async () => {
  await withStore(async (store, [a, b]) => {
    store.saveTable('t1', 'CODE1', { v: 0 }, 1);
    let outcome = null;
    store.inGroup(() => { store.setTable(a, 'A'); store.saveTable('t2', 'CODE2', { v: 1 }, 1); });
    // Held until the COMMIT, where it breaks the code's uniqueness.
    store.inGroup(() => store.saveTable('t3', 'CODE1', { v: 1 }, 1));
    store.afterCommit(() => { outcome = 'sent'; }, () => { outcome = 'failed'; });
    assert.equal(store.flush(), false);
    assert.equal(outcome, 'failed');
    assert.deepEqual(tbids(store, [a]), [null]);
    assert.deepEqual(store.loadTables().map((t) => t.id), ['t1']);
    store.inGroup(() => { store.setTable(b, 'B'); store.saveTable('t2', 'CODE2', { v: 2 }, 2); });
    assert.equal(store.flush(), true);
    assert.deepEqual(tbids(store, [a, b]), [null, 'B']);
    assert.deepEqual(store.loadTables().map((t) => t.id), ['t1', 't2']);
  });
});

test('outside any step, a failing write in an open group fails alone; a failing transaction writes nothing', async () => {
  await withStore(async (store, [a, b]) => {
    store.inGroup(() => store.setTable(a, 'A'));
    assert.throws(() => store.addChips(b, -1e6));
    assert.throws(() => store.transaction(() => { store.setTable(b, 'B'); badGame(store, b); }));
    store.inGroup(() => store.setTable(b, 'B'));
    assert.equal(store.flush(), true);
    assert.deepEqual(tbids(store, [a, b]), ['A', 'B']);
    assert.equal(store.getById(b).chips, 500);
    // Alone, outside any group.
    assert.throws(() => store.transaction(() => { store.setTable(a, 'X'); badGame(store, a); }));
    assert.deepEqual(tbids(store, [a]), ['A']);
  });
});
