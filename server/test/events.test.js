import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { barrier, startServer, signIn } from './harness.js';
import { advanceToNext, drive, seated, tableOf, userRow, winNow } from './tablekit.js';

import fs from 'node:fs';
import { currentEvent } from '../src/events/progress.js';

// The default configuration's weekly cup, in the round the test clock starts in.
const defaults = JSON.parse(fs.readFileSync(new URL('../config/default.json', import.meta.url)));
const cup = currentEvent(defaults, Date.UTC(2024, 0, 1)).event_id;
const over = (table) => table.status === 'over';

// The player's progress row as the database holds it.
const progressOf = (t, playerId) => t.server.store.db.prepare(
  'SELECT level, attempts, collected FROM event_progress WHERE user_id = ? AND event_id = ?').get(userRow(t, playerId).id, cup);
const setProgress = (t, playerId, { level = 0, attempts = 0, collected = 0 }) => t.server.store.db.prepare(
  `INSERT INTO event_progress (user_id, event_id, level, attempts, collected) VALUES (?, ?, ?, ?, ?)
   ON CONFLICT (user_id, event_id) DO UPDATE SET level = excluded.level, attempts = excluded.attempts, collected = excluded.collected`)
  .run(userRow(t, playerId).id, cup, level, attempts, collected);

// Enters the event and plays up to the first turn (the player's, against a bot).
async function enterAndStart(t, c, playerId) {
  c.send('enterInEvent', { event_id: cup });
  const gt = await c.next('GT');
  const table = tableOf(t, playerId);
  t.clock.advance(t.config.tables.botWaitSeconds * 1000);
  await c.next('JT');
  t.clock.advance(t.config.tables.startCountdownSeconds * 1000);
  await c.next('UTS');
  return { gt, table };
}

test('a repeating event runs in rounds, each with its own id, the last one cut at the end', () => {
  const event = { event_id: 'wk', start: '2024-01-01T00:00:00Z', end: '2024-01-17T00:00:00Z', repeatDays: 7 };
  const config = { events: [event] };
  const day = 24 * 3600 * 1000;
  for (const [at, id, end] of [
    [Date.UTC(2024, 0, 1), 'wk-1', '2024-01-08T00:00:00.000Z'],
    [Date.UTC(2024, 0, 8) - 1, 'wk-1', '2024-01-08T00:00:00.000Z'],
    [Date.UTC(2024, 0, 8), 'wk-2', '2024-01-15T00:00:00.000Z'],
    [Date.UTC(2024, 0, 15) + day, 'wk-3', '2024-01-17T00:00:00.000Z'],
  ]) {
    const e = currentEvent(config, at);
    assert.deepEqual([e.event_id, e.end], [id, end], new Date(at).toISOString());
  }
  assert.equal(currentEvent(config, Date.UTC(2024, 0, 17)), null);
});

describe('the current event', () => {
  const day = 24 * 3600 * 1000;
  const at = Date.UTC(2024, 0, 1);
  const iso = (ms) => new Date(ms).toISOString().replace('.000', '');
  const event = (start, end) => ({ events: [{ event_id: 'e1', event_name: 'Cup', description: 'd', start: iso(start), end: iso(end),
    seats: 2, attempts: 2, diamonds: 5, gifts: [{ level: 1, chips: 100 }] }] });
  for (const [name, overrides, message] of [
    ['none configured', { events: [] }, 'Event Not Available'],
    ['not begun yet', event(at + day, at + 2 * day), 'Event Not Available'],
    ['over', event(at - 2 * day, at - 1), 'Event Not Available'],
    ['running', event(at - day, at + day), 'Successfully'],
  ]) {
    test(`${name}: "${message}"`, async () => {
      const t = await startServer(overrides);
      try {
        const c = await t.connect();
        await signIn(c, 'device-ev-when');
        const r = await c.request('getCurrentEvent');
        assert.deepEqual([r.status, r.message], ['Success', message]);
        if (message === 'Event Not Available') {
          assert.deepEqual(r.data, {});
          const refused = await c.request('enterInEvent', { event_id: 'e1' });
          assert.deepEqual([refused.status, refused.message], ['error', 'Event Not Available']);
          assert.equal(t.server.app.tables.tables.size, 0);
        } else {
          assert.equal(r.data.end_hours, new Date(at + day).toISOString());
        }
      } finally {
        await t.close();
      }
    });
  }
});

describe('playing the event', () => {
  let t;
  before(async () => { t = await startServer(); });
  after(async () => { await t.close(); });

  test('the default event runs: the page gets its ladder and a fresh player has not entered', async () => {
    const c = await seated(t, 'device-ev-page');
    const r = await c.request('getCurrentEvent');
    assert.equal(r.message, 'Successfully');
    const e = t.config.events[0];
    assert.deepEqual(r.data, {
      event_id: cup, event_name: e.event_name, description: e.description, end_hours: '2024-01-08T00:00:00.000Z',
      event_level: 0, event_gifts: e.gifts.map((g) => ({ level: g.level, chips: g.chips ?? 0, diamonds: g.diamonds ?? 0 })),
      user_attempt: -1, event_attempt: 3, diamonds: 10, event_collect_reward: 0,
    });
  });

  test('a win climbs the ladder at a stake-0 table that plays one game', async () => {
    const c = await seated(t, 'device-ev-win');
    const chips = userRow(t, 'device-ev-win').chips;
    const { gt, table } = await enterAndStart(t, c, 'device-ev-win');
    assert.equal(gt.data.tblBootedAmount, 0);
    assert.equal(table.eventId, cup);
    assert.deepEqual(progressOf(t, 'device-ev-win'), { level: 0, attempts: 0, collected: 0 }, 'entered');
    assert.equal(table.pot, 0);
    await winNow(t, table, c);
    assert.deepEqual(progressOf(t, 'device-ev-win'), { level: 1, attempts: 0, collected: 0 });
    assert.equal(userRow(t, 'device-ev-win').chips, chips, 'no stake, no prize');
    // No next game: the table lets everyone go and closes.
    t.clock.advance(t.config.tables.nextGameSeconds * 1000);
    assert.equal((await c.next('leaveTable')).data.reason, 'eventGameOver');
    await barrier(c);
    assert.equal(t.server.app.tables.tables.has(table.id), false);
    assert.equal(userRow(t, 'device-ev-win').tbid, null);
    // A public stake table is never an event table.
    assert.equal((await c.request('getCurrentEvent')).data.event_level, 1);
  });

  test('a lost game and a game left half-way each use an attempt', async () => {
    const c = await seated(t, 'device-ev-lose');
    const first = await enterAndStart(t, c, 'device-ev-lose');
    const bot = first.table.seats.findIndex((s) => s && s.isBot);
    first.table.seats[bot].tokens = [56, 56, 56, 55];
    // The player's 2 moves nothing; the bot's 1 brings its last token home.
    t.server.app.tables.queueDice(first.table.id, [2, 1]);
    await drive(t, first.table, new Map([['device-ev-lose', c]]), { until: over });
    assert.deepEqual(progressOf(t, 'device-ev-lose'), { level: 0, attempts: 1, collected: 0 });
    t.clock.advance(t.config.tables.nextGameSeconds * 1000);
    await c.next('leaveTable');

    await enterAndStart(t, c, 'device-ev-lose');
    c.send('leaveTable', {});
    await c.next('leaveTable');
    await barrier(c);
    assert.deepEqual(progressOf(t, 'device-ev-lose'), { level: 0, attempts: 2, collected: 0 });
  });

  test('attempts used up: no entry, and gems buy one more only then, in one step', async () => {
    const c = await seated(t, 'device-ev-gems');
    const gems = userRow(t, 'device-ev-gems').diamonds;
    setProgress(t, 'device-ev-gems', { attempts: 2 });
    const early = await c.request('buyEventDiamonds', { event_id: cup });
    assert.deepEqual([early.status, early.message], ['error', 'You still have attempts left.']);
    assert.equal(userRow(t, 'device-ev-gems').diamonds, gems);

    setProgress(t, 'device-ev-gems', { attempts: 3 });
    assert.equal((await c.request('getCurrentEvent')).message, 'Attempt Finished');
    const refused = await c.request('enterInEvent', { event_id: cup });
    assert.deepEqual([refused.status, refused.message], ['error', 'Attempt Finished']);
    assert.equal(tableOf(t, 'device-ev-gems'), null);

    const bought = await c.request('buyEventDiamonds', { event_id: cup });
    assert.deepEqual([bought.status, bought.message], ['Success', 'Successfully']);
    assert.deepEqual([bought.data.user_attempt, bought.data.diamonds], [2, gems - 10]);
    assert.deepEqual(progressOf(t, 'device-ev-gems'), { level: 0, attempts: 2, collected: 0 });
    assert.equal(userRow(t, 'device-ev-gems').diamonds, gems - 10);

    setProgress(t, 'device-ev-gems', { attempts: 3 });
    t.server.store.db.prepare('UPDATE users SET diamonds = 9 WHERE player_id = ?').run('device-ev-gems');
    const poor = await c.request('buyEventDiamonds', { event_id: cup });
    assert.deepEqual([poor.status, poor.message], ['fail', 'Insufficient Diamonds']);
    assert.deepEqual(progressOf(t, 'device-ev-gems'), { level: 0, attempts: 3, collected: 0 });
    assert.equal(userRow(t, 'device-ev-gems').diamonds, 9);
  });

  test('each gift of the ladder is granted once, with the new balances', async () => {
    const c = await seated(t, 'device-ev-gift');
    const u = userRow(t, 'device-ev-gift');
    const ledger = () => t.server.store.ledger().events ?? 0;
    const granted = ledger();
    const none = await c.request('eventCollectReward');
    assert.deepEqual([none.status, none.message], ['error', 'There is no reward to collect.']);

    setProgress(t, 'device-ev-gift', { level: 2 });
    const waiting = await c.request('enterInEvent', { event_id: cup });
    assert.deepEqual([waiting.status, waiting.message], ['error', 'Please collect your reward first.']);
    const one = await c.request('eventCollectReward');
    assert.deepEqual([one.status, one.data.gifts_chips, one.data.gifts_diamonds, one.data.chips, one.data.diamonds],
      ['Success', 500, 0, u.chips + 500, u.diamonds]);
    const two = await c.request('eventCollectReward');
    assert.deepEqual([two.data.gifts_chips, two.data.gifts_diamonds, two.data.chips, two.data.diamonds],
      [0, 5, u.chips + 500, u.diamonds + 5]);
    const again = await c.request('eventCollectReward');
    assert.equal(again.status, 'error');
    assert.deepEqual(progressOf(t, 'device-ev-gift'), { level: 2, attempts: 0, collected: 2 });
    assert.deepEqual([userRow(t, 'device-ev-gift').chips, userRow(t, 'device-ev-gift').diamonds], [u.chips + 500, u.diamonds + 5]);
    assert.equal(ledger(), granted + 500, 'the coins are counted as granted');

    // At the top of the ladder there is nothing left to enter for.
    setProgress(t, 'device-ev-gift', { level: 5, collected: 5 });
    const top = await c.request('enterInEvent', { event_id: cup });
    assert.deepEqual([top.status, top.message], ['error', 'You have reached the top of this event.']);
  });

  test('bad requests get a clear error and change nothing', async () => {
    const c = await seated(t, 'device-ev-bad');
    for (const [en, data, message] of [
      ['enterInEvent', {}, 'Invalid request: "event_id" is missing.'],
      ['enterInEvent', { event_id: 7 }, 'Invalid request: "event_id" must be text.'],
      ['enterInEvent', { event_id: '../x' }, 'Event Not Available'],
      ['enterInEvent', { event_id: 'other-cup' }, 'Event Not Available'],
      ['buyEventDiamonds', { event_id: 'other-cup' }, 'Event Not Available'],
    ]) {
      const r = await c.request(en, data);
      assert.deepEqual([r.status, r.message], ['error', message], `${en} ${JSON.stringify(data)}`);
    }
    assert.equal(progressOf(t, 'device-ev-bad'), undefined);
    assert.equal(tableOf(t, 'device-ev-bad'), null);
  });
});
