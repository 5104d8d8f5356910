// The group commit's table saves: written once per group as the table's last state, taken back with the
// step that made them when it fails, and never written at all when the group does not commit.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { openStore } from '../src/store.js';
import { manualClock } from '../src/clock.js';

async function withStore(fn, options = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'marigold-group-'));
  const store = openStore(dir, options);
  try {
    await fn(store);
  } finally {
    await store.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

const stored = (store) => Object.fromEntries(store.loadTables().map((t) => [t.id, t.state.v]));
const failing = () => { throw new Error('step failed'); };

test('a failing step takes back its own saves and deletions, and only those', async () => {
  const cases = [
    // [what the group's steps do, what is stored after its COMMIT]
    { name: 'saved twice, the second step fails', steps: [['a', 1], ['a', 2, 'fail']], want: { a: 1 } },
    { name: 'saved twice', steps: [['a', 1], ['a', 2]], want: { a: 2 } },
    { name: 'a first save that fails', steps: [['a', 1, 'fail'], ['b', 1]], want: { b: 1 } },
    { name: 'deleted by a step that fails', steps: [['a', 1], ['a', 'delete', 'fail']], want: { a: 1 } },
    { name: 'deleted', steps: [['a', 1], ['a', 'delete']], want: {} },
  ];
  for (const { name, steps, want } of cases) {
    for (const savepoint of [true, false]) {
      await withStore(async (store) => {
        for (const [id, v, fail] of steps) {
          const write = () => (v === 'delete' ? store.deleteTable(id) : store.saveTable(id, null, { v }, 1));
          const run = () => store.inGroup(() => { write(); if (fail) failing(); }, { savepoint });
          if (fail) assert.throws(run, /step failed/);
          else run();
        }
        assert.equal(store.flush(), true);
        assert.deepEqual(stored(store), want, `${name}, savepoint ${savepoint}`);
      });
    }
  }
});

test('a save is held until the COMMIT, and a COMMIT that fails writes none of the group', async () => {
  await withStore(async (store) => {
    store.saveTable('a', null, { v: 0 }, 1);
    const user = store.createUser({ playerId: 'p', isFacebook: false, userName: '', firstName: '', lastName: '',
      chips: 500, diamonds: 0, deviceId: '', now: 1 });
    store.inGroup(() => {
      assert.equal(store.charge(user.id, 100), true);
      store.saveTable('a', null, { v: 1, pot: 100 }, 2);
    });
    // Read inside the open group: the held save is there, so the money adds up.
    assert.equal(store.moneyTotals().pots, 100);
    const real = store.db.exec;
    store.db.exec = function exec(sql) {
      if (sql === 'COMMIT') {
        store.db.exec = real;
        throw new Error('disk full');
      }
      return real.call(this, sql);
    };
    store.inGroup(() => store.saveTable('a', null, { v: 2 }, 3), { savepoint: false });
    assert.equal(store.flush(), false);
    assert.deepEqual(stored(store), { a: 0 });
    assert.equal(store.getById(user.id).chips, 500);
    assert.equal(store.moneyTotals().difference, 0);
  });
});

// Counts the COMMITs, and makes the next one throw when asked to.
function watchCommits(store) {
  const real = store.db.exec;
  const seen = { commits: 0, failNext: false };
  store.db.exec = function exec(sql) {
    if (sql === 'COMMIT') {
      seen.commits++;
      if (seen.failNext) {
        seen.failNext = false;
        throw new Error('disk full');
      }
    }
    return real.call(this, sql);
  };
  return seen;
}

test('with commitEveryMs, the steps of several turns share one COMMIT and nothing is released before it', async () => {
  const clock = manualClock();
  await withStore(async (store) => {
    const commits = watchCommits(store);
    const order = [];
    store.inGroup(() => store.saveTable('a', null, { v: 1 }, 1), { savepoint: false });
    store.afterCommit(() => order.push('first'));
    // A later turn, within the interval: the same group.
    await new Promise((resolve) => setImmediate(resolve));
    clock.advance(3);
    store.inGroup(() => store.saveTable('a', null, { v: 2 }, 2), { savepoint: false });
    store.inGroup(() => store.saveTable('b', null, { v: 1 }, 2));
    store.afterCommit(() => order.push('second'));
    assert.deepEqual([commits.commits, order], [0, []]);
    clock.advance(1);
    assert.deepEqual([commits.commits, order], [1, ['first', 'second']]);
    assert.deepEqual(stored(store), { a: 2, b: 1 });

    // A commit asked for early (an HTTP answer) does not wait; a group opened after it commits at the
    // timer already set, so never later than the interval.
    store.inGroup(() => store.saveTable('a', null, { v: 3 }, 5), { savepoint: false });
    assert.equal(store.flush(), true);
    assert.equal(commits.commits, 2);
    clock.advance(1);
    store.inGroup(() => store.saveTable('a', null, { v: 4 }, 6), { savepoint: false });
    let released = false;
    store.afterCommit(() => { released = true; });
    clock.advance(2);
    assert.equal(released, false);
    clock.advance(1);
    assert.equal(released, true);
    assert.deepEqual([commits.commits, stored(store).a], [3, 4]);
  }, { commitEveryMs: 4, clock });
});

test('with commitEveryMs, a COMMIT that fails at its time undoes every step of the interval and sends nothing', async () => {
  const clock = manualClock();
  await withStore(async (store) => {
    const user = store.createUser({ playerId: 'p', isFacebook: false, userName: '', firstName: '', lastName: '',
      chips: 500, diamonds: 0, deviceId: '', now: 1 });
    const commits = watchCommits(store);
    const seen = [];
    store.inGroup(() => {
      assert.equal(store.charge(user.id, 100), true);
      store.saveTable('a', null, { v: 1, pot: 100 }, 2);
    });
    store.onRollback(() => seen.push('undo first'));
    store.afterCommit(() => seen.push('sent first'), () => seen.push('refused first'));
    clock.advance(2);
    store.inGroup(() => store.saveTable('a', null, { v: 2, pot: 100 }, 3), { savepoint: false });
    store.onRollback(() => seen.push('undo second'));
    store.afterCommit(() => seen.push('sent second'), () => seen.push('refused second'));
    commits.failNext = true;
    clock.advance(2);
    assert.deepEqual(seen, ['undo second', 'undo first', 'refused first', 'refused second']);
    assert.deepEqual(stored(store), {});
    assert.equal(store.getById(user.id).chips, 500);
    assert.equal(store.moneyTotals().difference, 0);
  }, { commitEveryMs: 4, clock });
});

test('on a store that commits all the time, the write-ahead log starts over instead of growing without end', async () => {
  await withStore(async (store) => {
    const wal = path.join(store.db.name + '-wal');
    const big = 'x'.repeat(1500);
    let largest = 0;
    // 3000 groups, each as a busy server's turn: about 140 MiB of log if it never started over.
    for (let i = 0; i < 3000; i++) {
      store.inGroup(() => {
        for (let k = 0; k < 20; k++) store.saveTable(`t${(i * 7 + k) % 500}`, null, { v: i, big }, i);
      }, { savepoint: false });
      assert.equal(store.flush(), true);
      await new Promise((resolve) => setImmediate(resolve));
      largest = Math.max(largest, fs.statSync(wal).size);
    }
    assert.ok(largest < 40 * 2 ** 20, `the log reached ${(largest / 2 ** 20).toFixed(1)} MiB`);
    assert.equal(store.loadTables().find((t) => t.id === 't6').state.v, 2999);
  }, { walRestartFrames: 64, checkpointMs: 10 });
});
