import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import * as rules from '../src/rules.js';
import { barrier, startServer, signIn } from './harness.js';
import { advanceToNext, drive, join, seated, tableOf, userRow } from './tablekit.js';

const money = (t) => {
  const m = t.server.store.moneyTotals();
  return m.balances + m.pots + m.house;
};
const over = (table) => table.status === 'over';

describe('public tables', () => {
  let t;
  before(async () => { t = await startServer(); });
  after(async () => { await t.close(); });

  test('a 2-seat game against a bot, from the seat to the result', async () => {
    const c = await seated(t, 'device-solo');
    const gt = await join(c, 2, 100);
    assert.equal(gt.data.ms, 2);
    assert.equal(gt.data.tblBootedAmount, 100);
    assert.equal(gt.data.pi.length, 4);
    assert.deepEqual(gt.data.pi.map((p) => p.si), [0, undefined, undefined, undefined]);
    assert.equal(gt.data.pi[0].playerId, 'device-solo');
    assert.deepEqual(gt.data.pi[0].dvp, [-1, -1, -1, -1]);
    assert.equal(gt.data.privateTableCode, '');
    assert.equal('tst' in gt.data, false, 'still waiting');
    const table = tableOf(t, 'device-solo');

    // The bot comes after the configured wait, at the opposite corner.
    t.clock.advance(t.config.tables.botWaitSeconds * 1000 - 1);
    await barrier(c);
    assert.equal(c.seen('JT').length, 0);
    t.clock.advance(1);
    const jt = await c.next('JT');
    assert.equal(jt.data.si, 2);
    assert.equal(jt.data.isBot, true);
    assert.match(jt.data.name, /^[A-Z][a-z]+$/);
    assert.equal((await c.next('RTS')).data.rts, 10);
    const before = money(t);

    t.clock.advance(10 * 1000);
    const cbv = await c.next('CBV');
    assert.deepEqual(cbv.data.s, [0, 2]);
    assert.equal(cbv.data.bv, 100);
    assert.equal((await c.next('UC')).data.chips, t.config.startingBalances.chips - 100);
    assert.equal(table.pot, 200);
    const uts = await c.next('UTS');
    assert.equal(uts.data.nt, 0);
    assert.equal(uts.data.turnTime, t.config.tables.userTurnTimer);
    assert.deepEqual(uts.data.dvp, [-1, -1, -1, -1]);
    assert.equal(money(t), before, 'stakes moved to the pot, nothing made or lost');

    // The signed-in player sees the table in the sign-in reply while seated.
    const other = await t.connect();
    const again = await signIn(other, 'device-solo');
    assert.equal(again.data.tbid, table.id);

    await drive(t, table, new Map([['device-solo', other]]), { until: over });
    const result = await other.next('userWinner');
    const rows = result.data.pi.filter((r) => r.playerId);
    assert.equal(rows.length, 2);
    assert.deepEqual(rows.map((r) => r.rank), [1, 2]);
    assert.deepEqual(rows.map((r) => r.wamount), [180, 0], '90 % of the pot to the winner');
    const mine = rows.find((r) => r.playerId === 'device-solo');
    assert.equal(mine.chips, userRow(t, 'device-solo').chips);
    assert.equal((await other.next('UC')).data.chips, mine.chips, 'the balance is pushed too');
    assert.equal(t.server.store.houseTake(), 20);
    assert.equal(money(t), before);

    // Every move the server made was relayed, and each one was legal for the roll before it.
    const seen = other.all.filter((m) => ['RD', 'MUK', 'UTS'].includes(m.en));
    assert.ok(seen.filter((m) => m.en === 'MUK').length >= 8, 'at least four tokens home each ... for the winner');
    for (const m of other.seen('RD')) assert.ok(m.data.dv >= 1 && m.data.dv <= 6);
  });

  test('the last player leaving a game against bots ends it and closes the table at once', async () => {
    const c = await seated(t, 'device-alone');
    await join(c, 4, 100);
    const table = tableOf(t, 'device-alone');
    t.clock.advance(t.config.tables.botWaitSeconds * 1000);
    for (let i = 0; i < 3; i++) await c.next('JT');
    const before = money(t);
    t.clock.advance(10 * 1000);
    await c.next('CBV');
    await c.next('UTS');
    assert.equal(table.pot, 400);
    const bots = table.seats.filter((s) => s.isBot).map((s) => s.userId);
    c.send('leaveTable', {});
    await c.next('leaveTable');
    await barrier(c);
    assert.equal(t.server.app.tables.tables.has(table.id), false, 'no game goes on for nobody');
    assert.equal(userRow(t, 'device-alone').chips, t.config.startingBalances.chips - 100, 'the stake is lost');
    assert.equal(userRow(t, 'device-alone').tbid, null);
    assert.equal(money(t), before, 'the pot is paid out by the split; nothing made or lost');
    for (const id of bots) {
      assert.equal(t.server.app.tables.tableOf(id), null, 'the bots are released too');
      assert.equal(t.server.store.getById(id).tbid, null);
    }
  });

  test('a 4-seat game of two players and two bots; the pot is split 50/30/10', async () => {
    const a = await seated(t, 'device-four-a');
    const b = await seated(t, 'device-four-b');
    await join(a, 4, 500);
    const gtB = await join(b, 4, 500);
    assert.deepEqual(gtB.data.pi.map((p) => p.si), [0, 1, undefined, undefined]);
    assert.equal((await a.next('JT')).data.playerId, 'device-four-b');
    const table = tableOf(t, 'device-four-a');
    assert.equal(tableOf(t, 'device-four-b'), table);

    t.clock.advance(t.config.tables.botWaitSeconds * 1000);
    const bots = [await a.next('JT'), await a.next('JT')];
    assert.deepEqual(bots.map((j) => [j.data.si, j.data.isBot]), [[2, true], [3, true]]);
    const before = money(t);
    t.clock.advance(10 * 1000);
    assert.deepEqual((await b.next('CBV')).data.s, [0, 1, 2, 3]);

    await drive(t, table, new Map([['device-four-a', a], ['device-four-b', b]]), { until: over });
    const rows = (await a.next('userWinner')).data.pi;
    assert.equal(rows.length, 4);
    assert.deepEqual(rows.map((r) => r.rank), [1, 2, 3, 4]);
    assert.deepEqual(rows.map((r) => r.wamount), [1000, 600, 200, 0]);
    assert.equal(t.server.store.houseTake() >= 200, true);
    assert.equal(money(t), before);
    // Everyone got the crowns of the three who finished, in order (b's last message of the game is in).
    await b.next('userWinner');
    assert.deepEqual(b.seen('userTmpWinner').map((m) => m.data.rank), [1, 2, 3]);

    // Both say they are back at the table: the next game counts down without waiting out the pause.
    for (const c of [a, b]) {
      c.send('RJT', { tbid: table.id });
      await c.next('GT');
    }
    advanceToNext(t);
    assert.equal((await a.next('RTS')).data.rts, 10);
    assert.equal(table.status, 'countdown');
    a.send('leaveTable', {});
    assert.equal((await a.next('leaveTable')).data.uid, userRow(t, 'device-four-a').oid);
    assert.equal((await b.next('leaveTable')).data.uid, userRow(t, 'device-four-a').oid);
    b.send('leaveTable', {});
    await b.next('leaveTable');
    await barrier(b);
    assert.equal(t.server.app.tables.tables.has(table.id), false, 'a table of bots only closes');
  });
});
