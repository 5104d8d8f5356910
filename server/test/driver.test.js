// The driver commits a step before anything of it is seen: when the commit fails, no message goes out,
// no coin moves, and the table in memory is the very object the database still holds.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { barrier, startServer } from './harness.js';
import { join, privatePair, seated, tableOf, userRow } from './tablekit.js';

// The next write of table `id` throws, as a full disk would (other tables' timers may write meanwhile).
// Without an id, the next write of a table not stored yet.
function failNextWrite(t, id = undefined) {
  const store = t.server.store;
  const real = store.saveTable;
  const known = new Set(store.loadTables().map((x) => x.id));
  store.saveTable = (tableId, ...rest) => {
    if (id === undefined ? !known.has(tableId) : tableId === id) {
      store.saveTable = real;
      throw new Error('disk full');
    }
    return real(tableId, ...rest);
  };
}

// The next COMMIT of a turn's group throws, as a full disk would when the turn's writes reach the file.
function failNextCommit(t) {
  const db = t.server.store.db;
  const real = db.exec;
  db.exec = function exec(sql) {
    if (sql === 'COMMIT') {
      db.exec = real;
      throw new Error('disk full');
    }
    return real.call(this, sql);
  };
}

// The table as the database holds it, and as it is in memory, both without the game's dice seed (stored sealed).
const unseeded = (state) => {
  if (!state?.dice) return state;
  const { seed: _s, sealedSeed: _sealed, ...dice } = state.dice;
  return { ...state, dice };
};
const stored = (t, id) => unseeded(t.server.store.loadTables().find((x) => x.id === id)?.state ?? null);
const current = (t, id) => t.server.app.tables.tables.get(id);

describe('a commit that fails', () => {
  let t;
  before(async () => { t = await startServer(); });
  after(async () => { await t.close(); });

  test('of a request: nothing is sent, the table stays as stored, and the next try works', async () => {
    const { ca, cb, table } = await privatePair(t, 'device-fail-a', 'device-fail-b');
    const id = table.id;
    const was = current(t, id);
    const timerAt = t.clock.nextAt();
    failNextWrite(t, id);
    ca.inbox.length = 0;
    cb.inbox.length = 0;
    const r = await ca.request('RC', {});
    assert.deepEqual([r.status, r.message], ['error', 'Something went wrong. Please try again.']);
    await barrier(ca, cb);
    assert.equal(cb.seen('RD').length + ca.seen('RD').length + cb.seen('AD').length, 0, 'no roll was shown');
    assert.equal(current(t, id), was, 'the same object, untouched');
    assert.deepEqual(stored(t, id), unseeded(JSON.parse(JSON.stringify(was))), 'as the database holds it');
    assert.equal(t.clock.nextAt(), timerAt, 'the turn keeps its timer');

    ca.send('RC', {});
    assert.equal((await cb.next('RD')).data.si, 0);
    assert.equal(stored(t, id).turn.rolled, true);
  });

  test('of a timer that takes the stakes: no coin moves and nobody hears the start', async () => {
    const a = await seated(t, 'device-fail-stake-a');
    const b = await seated(t, 'device-fail-stake-b');
    a.send('createPrivateTable', { ms: 2, bv: 100 });
    const code = (await a.next('GT')).data.privateTableCode;
    b.send('joinPrivateTable', { privateTableCode: Number(code) });
    await b.next('RTS');
    const id = tableOf(t, 'device-fail-stake-a').id;
    const was = current(t, id);
    const money = t.server.store.moneyTotals();
    failNextWrite(t, id);
    t.clock.advance(t.config.tables.startCountdownSeconds * 1000);
    await barrier(a, b);
    for (const c of [a, b]) assert.deepEqual(['CBV', 'UC', 'UTS'].map((en) => c.seen(en).length), [0, 0, 0]);
    assert.ok(t.logs.some((l) => l.includes(`${id} start failed`) && l.includes('disk full')));
    assert.deepEqual(t.server.store.moneyTotals(), money);
    assert.deepEqual([userRow(t, 'device-fail-stake-a').chips, userRow(t, 'device-fail-stake-b').chips], [5000, 5000]);
    assert.equal(current(t, id), was);
    assert.deepEqual([was.status, was.pot, stored(t, id).status, stored(t, id).pot], ['countdown', 0, 'countdown', 0]);
  });

  test('of a join: the player is not seated anywhere and can join again', async () => {
    const c = await seated(t, 'device-fail-join');
    const tables = t.server.app.tables.tables.size;
    failNextWrite(t);
    const r = await c.request('selectTableAndJoin', { ms: 3, bv: 500 });
    assert.equal(r.message, 'Something went wrong. Please try again.');
    await barrier(c);
    assert.equal(c.seen('GT').length, 0);
    assert.equal(tableOf(t, 'device-fail-join'), null);
    assert.equal(userRow(t, 'device-fail-join').tbid, null);
    assert.equal(t.server.app.tables.tables.size, tables, 'no table was opened');
    const gt = await join(c, 3, 500);
    assert.equal(userRow(t, 'device-fail-join').tbid, gt.data._id);
  });
});

describe('a turn whose group commit fails', () => {
  let t;
  before(async () => { t = await startServer(); });
  after(async () => { await t.close(); });

  test('a request is refused, nothing is sent, the table stays as stored with its timer, and the next try works', async () => {
    const { ca, cb, table } = await privatePair(t, 'device-group-a', 'device-group-b');
    const id = table.id;
    const was = current(t, id);
    const timerAt = t.clock.nextAt();
    failNextCommit(t);
    ca.inbox.length = 0;
    cb.inbox.length = 0;
    const r = await ca.request('RC', {});
    assert.deepEqual([r.status, r.message], ['error', 'Something went wrong. Please try again.']);
    await barrier(ca, cb);
    assert.equal(ca.seen('RD').length + cb.seen('RD').length, 0, 'no roll was shown');
    assert.ok(t.logs.some((l) => l.includes('not committed') && l.includes('disk full')));
    assert.equal(current(t, id), was, 'the committed object, untouched');
    assert.deepEqual(stored(t, id), unseeded(JSON.parse(JSON.stringify(was))));
    assert.equal(t.clock.nextAt(), timerAt, 'the turn keeps its timer');

    ca.send('RC', {});
    assert.equal((await cb.next('RD')).data.si, 0);
    assert.equal(stored(t, id).turn.rolled, true);
  });

  test('two tables started in one turn: neither takes a stake or is heard, both stay as stored', async () => {
    const pairs = [];
    for (const [x, y] of [['device-group-c', 'device-group-d'], ['device-group-e', 'device-group-f']]) {
      const a = await seated(t, x);
      const b = await seated(t, y);
      a.send('createPrivateTable', { ms: 2, bv: 100 });
      const code = (await a.next('GT')).data.privateTableCode;
      b.send('joinPrivateTable', { privateTableCode: Number(code) });
      await b.next('RTS');
      pairs.push({ a, b, x, y, id: tableOf(t, x).id });
    }
    const was = pairs.map((p) => current(t, p.id));
    const money = t.server.store.moneyTotals();
    failNextCommit(t);
    // One jump of the hand-driven clock fires both countdowns in the same turn.
    t.clock.advance(t.config.tables.startCountdownSeconds * 1000);
    await barrier(...pairs.flatMap((p) => [p.a, p.b]));
    for (const p of pairs) {
      for (const c of [p.a, p.b]) assert.deepEqual(['CBV', 'UC', 'UTS'].map((en) => c.seen(en).length), [0, 0, 0]);
      assert.deepEqual([userRow(t, p.x).chips, userRow(t, p.y).chips], [5000, 5000]);
      assert.equal(stored(t, p.id).status, 'countdown');
      assert.equal(stored(t, p.id).pot, 0);
    }
    assert.deepEqual(pairs.map((p) => current(t, p.id)), was, 'the committed objects');
    assert.ok(was.every((w) => w.status === 'countdown' && w.pot === 0));
    assert.deepEqual(t.server.store.moneyTotals(), money);
  });
});
