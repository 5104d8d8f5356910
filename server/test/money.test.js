import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startServer } from './harness.js';
import { advanceToNext } from './tablekit.js';

test('many games of bots only: every coin is still in a balance, a pot or the house', async () => {
  const t = await startServer();
  try {
    const tables = t.server.app.tables;
    const ids = [
      ...tables.startBotTables(4, 4, 100),
      ...tables.startBotTables(2, 3, 500),
      ...tables.startBotTables(2, 2, 1000),
    ];
    const totals = () => t.server.store.moneyTotals();
    const sum = (m) => m.balances + m.pots + m.house;
    const start = totals();
    let checks = 0;
    while (tables.stats.gamesFinished < 40) {
      assert.ok(advanceToNext(t), 'bot tables always have something pending');
      // Also between games and mid-game, not only at the end.
      if (++checks % 997 === 0) assert.equal(sum(totals()), sum(start));
    }
    const end = totals();
    assert.equal(sum(end), sum(start));
    assert.ok(end.house > start.house, 'the house took its share');
    const negative = t.server.store.db.prepare('SELECT COUNT(*) n FROM users WHERE chips < 0').get().n;
    assert.equal(negative, 0);
    // The pots in memory are the ones stored.
    const stored = t.server.store.loadTables();
    assert.deepEqual(stored.map((r) => r.id).sort(), [...ids].sort());
    for (const r of stored) assert.equal(r.state.pot, tables.tables.get(r.id).pot);
  } finally {
    await t.close();
  }
});

test('a mixed run: every term of the ledger adds up after each kind of change', async () => {
  const { signIn, barrier } = await import('./harness.js');
  const { privatePair, winNow, userRow } = await import('./tablekit.js');
  const t = await startServer({ withdrawal: { maxPerRequest: 5000, maxPerDay: 10000 }, ads: { testMode: true } });
  try {
    const store = t.server.store;
    const terms = () => store.ledger();
    const exact = async (what) => {
      const m = await (await t.admin('GET', 'status')).json();
      assert.equal(m.money.difference, 0, what);
      assert.equal(m.money.balances + m.money.heldWithdrawals + m.money.pots,
        m.money.grantedTotal - m.money.paidOut - m.money.house, what);
      return m.money;
    };
    const start = await exact('fresh');

    // Sign-ups, a daily reward, a video, an exchange.
    const { ca, cb, table } = await privatePair(t, 'device-mix-a', 'device-mix-b', { bv: 500 });
    assert.equal(terms().signup, 2 * t.config.startingBalances.chips);
    await exact('two sign-ups and the stakes in the pot');
    assert.equal((await ca.request('dailyRewards')).status, 'Success');
    assert.equal((await cb.request('videoSeenRewards')).status, 'Success');
    assert.equal((await ca.request('diamondsPurchaseChips', { purchase_id: 'x-2000' })).status, 'Success');
    assert.deepEqual([terms().daily, terms().video, terms().exchange], [500, 100, 2000]);
    await exact('rewards and the exchange');

    // A game with a payout and the house's share; the winner crosses a level and gets its reward too.
    store.db.prepare('UPDATE users SET exp = 95 WHERE player_id = ?').run('device-mix-a');
    await winNow(t, table, ca);
    const after = await exact('a game paid out');
    assert.ok(after.house > start.house);
    assert.equal(terms().levels, t.config.levels[1].chips);

    // Bot tables play on their own (bots are granted their coins when made).
    t.server.app.tables.startBotTables(2, 4, 100);
    const games = t.server.app.tables.stats.gamesFinished;
    while (t.server.app.tables.stats.gamesFinished < games + 4) advanceToNext(t);
    await exact('bot games');

    // An event gift.
    store.db.prepare(`INSERT INTO event_progress (user_id, event_id, level, attempts, collected) VALUES (?, ?, 1, 0, 0)`)
      .run(userRow(t, 'device-mix-b').id, t.server.app.events.current().event_id);
    assert.equal((await cb.request('eventCollectReward')).data.gifts_chips, 500);
    await exact('an event gift');

    // A deposit through the payment page.
    const c = await t.connect();
    const login = await signIn(c, 'device-mix-c');
    const page = await (await fetch(`${t.url}/deposit?amount=3000&userid=${login.data._id}`)).text();
    const nonce = /name="nonce" value="([^"]+)"/.exec(page)[1];
    const pay = () => fetch(`${t.url}/deposit`, { method: 'POST', body: new URLSearchParams({ nonce }) });
    assert.equal((await pay()).status, 200);
    assert.equal((await pay()).status, 409);
    assert.equal(terms().deposits, 3000);
    await exact('a deposit, submitted twice');

    // Withdrawals: held, rejected, held again and approved.
    const userId = login.data._id;
    assert.equal((await c.request('paytmKyc', { userId, paytmNumber: '9876543210' })).status, 'Success');
    const w1 = await c.request('paytmWithDrawReq', { userId, amount: 4000, type: 'paytm' });
    assert.equal((await exact('held')).heldWithdrawals, 4000);
    await t.admin('POST', 'withdrawals', { id: w1.data.id, decision: 'reject' });
    assert.equal((await exact('rejected')).heldWithdrawals, 0);
    const w2 = await c.request('paytmWithDrawReq', { userId, amount: 2500, type: 'paytm' });
    await exact('held again');
    await t.admin('POST', 'withdrawals', { id: w2.data.id, decision: 'approve' });
    const end = await exact('approved');
    assert.deepEqual([end.heldWithdrawals, end.paidOut], [0, 2500]);
    await barrier(c, ca, cb);
    assert.equal(store.db.prepare('SELECT COUNT(*) n FROM users WHERE chips < 0').get().n, 0);
  } finally {
    await t.close();
  }
});
