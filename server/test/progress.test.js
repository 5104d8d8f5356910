// Experience, levels and game counts: earned by finishing games, paid with the pot in one transaction,
// reported in "userWinner", the sign-in and profiles; and older databases gain the counts.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import Database from 'better-sqlite3';
import { experienceFor, gainExperience } from '../src/profile.js';
import { openStore } from '../src/store.js';
import { signIn, startServer } from './harness.js';
import { privatePair, userRow, winNow } from './tablekit.js';

const money = (t) => {
  const m = t.server.store.moneyTotals();
  return m.balances + m.pots + m.house;
};

test('experience by rank, levels with carry-over, rewards, and the last level\'s cap', () => {
  assert.deepEqual([1, 2, 3, 4].map(experienceFor), [50, 30, 20, 10]);
  const levels = [
    { level: 0, endExp: 100, chips: 0, diamonds: 0 },
    { level: 1, endExp: 250, chips: 500, diamonds: 1 },
    { level: 2, endExp: 500, chips: 1000, diamonds: 2 },
  ];
  const cases = [
    // [level, exp, gain] -> [level, exp, chips, diamonds]
    [[0, 0, 50], [0, 50, 0, 0]],
    [[0, 90, 10], [1, 0, 500, 1]],
    [[0, 90, 50], [1, 40, 500, 1]],
    [[0, 0, 400], [2, 50, 1500, 3]],
    [[2, 480, 50], [2, 500, 0, 0]],
    [[2, 500, 50], [2, 500, 0, 0]],
    [[1, 240, 1000], [2, 500, 1000, 2]],
  ];
  for (const [[level, exp, gain], want] of cases) {
    const g = gainExperience(levels, level, exp, gain);
    assert.deepEqual([g.level, g.exp, g.chips, g.diamonds], want, JSON.stringify([level, exp, gain]));
  }
});

describe('games played', () => {
  let t;
  // Level 0 ends at 40, so a win (50) reaches level 1 and its reward, and a second place (30) does not.
  const levels = [
    { level: 0, startExp: 0, endExp: 40, chips: 0, diamonds: 0 },
    { level: 1, startExp: 0, endExp: 1000, chips: 700, diamonds: 4 },
  ];
  before(async () => { t = await startServer({ levels }); });
  after(async () => { await t.close(); });

  test('each finished game adds experience and counts; a level reached pays its reward with the pot', async () => {
    const { ca, cb, table } = await privatePair(t, 'device-xp-a', 'device-xp-b');
    await ca.next('UC'); // the stake's
    const coins = money(t);
    const start = t.config.startingBalances;
    const rows = async (c) => Object.fromEntries((await c.next('userWinner')).data.pi.filter((r) => r.playerId)
      .map((r) => [r.playerId, r]));

    await winNow(t, table, ca);
    let r = await rows(cb);
    assert.deepEqual(r['device-xp-a'], {
      playerId: 'device-xp-a', rank: 1, name: userRow(t, 'device-xp-a').user_name, wamount: 180,
      chips: start.chips - 100 + 180 + 700, diamonds: start.diamonds + 4, level: 1, exp: 10, nexp: 1000, totalGames: 1, wonGames: 1,
    });
    assert.deepEqual([r['device-xp-b'].chips, r['device-xp-b'].diamonds, r['device-xp-b'].level, r['device-xp-b'].exp,
      r['device-xp-b'].nexp, r['device-xp-b'].totalGames, r['device-xp-b'].wonGames], [start.chips - 100, start.diamonds, 0, 30, 40, 1, 0]);
    assert.equal((await ca.next('UC')).data.chips, r['device-xp-a'].chips, 'the balance pushed has the reward');
    assert.equal(money(t), coins + 700, 'only the level reward is new money');

    // Both come back; seat 2 opens the second game and wins it, reaching level 1 with exp 80 - 40.
    for (const c of [ca, cb]) {
      c.send('RJT', { tbid: table.id });
      await c.next('GT');
    }
    t.clock.advance(0);
    t.clock.advance(t.config.tables.startCountdownSeconds * 1000);
    await cb.next('UTS');
    assert.equal(table.turn.seat, 2);
    await winNow(t, table, cb);
    r = await rows(ca);
    const pick = (x) => [x.rank, x.level, x.exp, x.nexp, x.totalGames, x.wonGames];
    assert.deepEqual(pick(r['device-xp-a']), [2, 1, 40, 1000, 2, 1]);
    assert.deepEqual(pick(r['device-xp-b']), [1, 1, 40, 1000, 2, 1]);
    assert.equal(r['device-xp-b'].chips, start.chips - 200 + 180 + 700);
    assert.equal(money(t), coins + 1400);

    const profile = (await ca.request('viewProfile', { playerId: 'device-xp-b' })).data;
    assert.deepEqual([profile.level, profile.exp, profile.totalGames, profile.totalWinGames, profile.totalLoseGames], [1, 40, 2, 1, 1]);
    const c = await t.connect();
    const login = (await signIn(c, 'device-xp-a')).data;
    assert.deepEqual([login.level, login.exp, login.nexp], [1, 40, 1000]);
    for (const x of [ca, cb]) {
      x.send('leaveTable', {});
      await x.next('leaveTable');
    }
  });

  test('a player who leaves mid-game earns nothing and has lost it', async () => {
    const { ca, cb } = await privatePair(t, 'device-xp-quit', 'device-xp-stay');
    ca.send('leaveTable', {});
    const row = (await cb.next('userWinner')).data.pi[0];
    assert.deepEqual([row.playerId, row.exp, row.level, row.totalGames, row.wonGames], ['device-xp-stay', 10, 1, 1, 1]);
    const quit = userRow(t, 'device-xp-quit');
    assert.deepEqual([quit.exp, quit.level, quit.total_games, quit.won_games, quit.lost_games], [0, 0, 1, 0, 1]);
    const profile = (await cb.request('viewProfile', { playerId: 'device-xp-quit' })).data;
    assert.deepEqual([profile.totalGames, profile.totalWinGames, profile.totalLoseGames], [1, 0, 1]);
    assert.equal(userRow(t, 'device-xp-stay').lost_games, 0);
    cb.send('leaveTable', {});
    await cb.next('leaveTable');
  });
});

test('experience and counts commit with the payout or not at all', async () => {
  const t = await startServer();
  try {
    const { ca, table } = await privatePair(t, 'device-tx-a', 'device-tx-b');
    const store = t.server.store;
    const coins = store.moneyTotals();
    const chips = [userRow(t, 'device-tx-a').chips, userRow(t, 'device-tx-b').chips];
    const real = store.recordGame;
    let calls = 0;
    // The second player's update fails after the pot was paid and the first one's was written.
    store.recordGame = (...args) => {
      if (++calls === 2) throw new Error('disk full');
      real(...args);
    };
    table.seats[0].tokens = [56, 56, 56, 55];
    t.server.app.tables.queueDice(table.id, [1]);
    ca.send('RC', {});
    await ca.next('RD');
    ca.send('MUK', { kukari: 3, wk: false });
    await ca.next('MUK');
    t.clock.advance(table.pending.at - t.clock.now());
    assert.equal(calls, 2);
    assert.ok(t.logs.some((l) => l.includes('afterMove failed') && l.includes('disk full')));
    assert.deepEqual(store.moneyTotals(), coins, 'no winnings paid, nothing to the house');
    assert.deepEqual([userRow(t, 'device-tx-a').chips, userRow(t, 'device-tx-b').chips], chips);
    assert.deepEqual([userRow(t, 'device-tx-a').exp, userRow(t, 'device-tx-a').total_games], [0, 0]);
    const saved = store.loadTables().find((x) => x.id === table.id).state;
    assert.deepEqual([saved.status, saved.pot], ['playing', 200]);
  } finally {
    await t.close();
  }
});

// Each case turns a fresh database back into an older version as it was, then opens it again.
const socialTables = 'DROP TABLE friend_requests; DROP TABLE push_notifications; DROP TABLE push_devices;';
const abuseColumns = 'ALTER TABLE users DROP COLUMN pw_tries; ALTER TABLE users DROP COLUMN pw_tries_ms; DROP INDEX users_tbid;';
const offerColumns = 'DROP INDEX game_tables_offer; ALTER TABLE game_tables DROP COLUMN offer; ALTER TABLE game_tables DROP COLUMN seats_free;';
const clusterTables = `DROP TABLE table_leases; DROP TABLE cluster_nodes; ${offerColumns}`;
const moneyTables = 'DROP TABLE money_ledger; DROP TABLE kyc; DROP TABLE withdrawals; DROP TABLE deposit_forms; DROP TABLE event_progress;';
const olderVersions = [
  { version: 2, counts: [0, 0, 0],
    back: `ALTER TABLE users DROP COLUMN total_games; ALTER TABLE users DROP COLUMN won_games;
      ALTER TABLE users DROP COLUMN lost_games; ${socialTables} ${moneyTables} ${abuseColumns} DROP TABLE server_meta; ${clusterTables} PRAGMA user_version = 2;`,
    heartbeat: null },
  // Every game counted before losses were kept and not won was lost.
  { version: 3, counts: [5, 2, 3],
    back: `ALTER TABLE users DROP COLUMN lost_games; ${socialTables} ${moneyTables} ${abuseColumns}
      UPDATE users SET total_games = 5, won_games = 2; UPDATE server_meta SET alive_ms = 7; ${clusterTables} PRAGMA user_version = 3;`,
    heartbeat: 7 },
  { version: 4, counts: [5, 2, 3],
    back: `${moneyTables} ${abuseColumns} UPDATE users SET total_games = 5, won_games = 2, lost_games = 3;
      UPDATE server_meta SET alive_ms = 7; ${clusterTables} PRAGMA user_version = 4;`,
    heartbeat: 7 },
  { version: 5, counts: [5, 2, 3],
    back: `${abuseColumns} UPDATE users SET total_games = 5, won_games = 2, lost_games = 3;
      UPDATE server_meta SET alive_ms = 7; ${clusterTables} PRAGMA user_version = 5;`,
    heartbeat: 7 },
  { version: 6, counts: [5, 2, 3],
    back: `UPDATE users SET total_games = 5, won_games = 2, lost_games = 3; UPDATE server_meta SET alive_ms = 7;
      ${clusterTables} PRAGMA user_version = 6;`,
    heartbeat: 7 },
  { version: 7, counts: [5, 2, 3],
    back: `UPDATE users SET total_games = 5, won_games = 2, lost_games = 3; UPDATE server_meta SET alive_ms = 7;
      ${offerColumns} PRAGMA user_version = 7;`,
    heartbeat: 7 },
];

for (const older of olderVersions) {
  test(`a database of version ${older.version} gains what came later, keeping its players`, async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'marigold-migrate-'));
    try {
      let store = openStore(dir);
      store.createUser({ playerId: 'device-old', isFacebook: false, userName: '', firstName: '', lastName: '',
        chips: 1234, diamonds: 5, deviceId: '', now: 1 });
      await store.close();
      const db = new Database(path.join(dir, 'marigold.sqlite'));
      db.exec(older.back);
      db.close();

      store = openStore(dir);
      try {
        assert.equal(store.db.pragma('user_version', { simple: true }), 8);
        const u = store.findByPlayerId('device-old');
        assert.deepEqual([u.chips, u.diamonds, u.total_games, u.won_games, u.lost_games], [1234, 5, ...older.counts]);
        // The coins that were there open the ledger (when it is new), so it adds up from the first moment.
        assert.deepEqual(store.ledger(), older.version < 5 ? { opening: 1234 } : { signup: 1234 });
        assert.equal(store.moneyTotals().difference, 0);
        assert.equal(store.aliveAt(), older.heartbeat);
        store.setAlive(42);
        assert.equal(store.aliveAt(), 42);
        store.recordGame(u.id, { level: 0, exp: 50, chips: 0, diamonds: 0, won: false });
        const after = store.getById(u.id);
        assert.deepEqual([after.total_games, after.won_games, after.lost_games],
          [older.counts[0] + 1, older.counts[1], older.counts[2] + 1]);
        assert.deepEqual(store.friendRequestsTo(u.id), [], 'the friend requests table is there');
      } finally {
        await store.close();
      }
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
}
