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
