// Two servers of one cluster in this process (one database, one Redis): the matchmaking's claim of a seat at
// a table another process runs, when the stored listing is behind the table, and the owner's count of who is
// connected elsewhere.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, signIn } from './harness.js';
import { startRedis } from './redis.js';
import { systemClock } from '../src/clock.js';
import { tableTexts } from '../src/tables.js';
import { currentEvent } from '../src/events/progress.js';

async function twoServers(t) {
  const redis = await startRedis();
  const overrides = { cluster: { enabled: true, leaseSeconds: 1, redis: redis.url }, tables: { botWaitSeconds: 600 } };
  const a = await startServer(overrides, { clock: systemClock });
  const b = await startServer(overrides, { clock: systemClock, dataDir: a.dataDir, secrets: a.secrets });
  t.after(async () => {
    await b.close();
    await a.close();
    await redis.stop();
  });
  return { a, b };
}

async function player(server, playerId) {
  const c = await server.connect();
  await signIn(c, playerId);
  return c;
}

// The table answers a join with its "GT".
async function joinStake(c) {
  c.send('selectTableAndJoin', { ms: 2, bv: 500 });
  return (await c.next('GT', 10000)).data;
}

test('a seat claimed at a table another process runs: one filled meanwhile tries the next, one refused is free again; who is connected elsewhere',
  { timeout: 60000 }, async (t) => {
    const { a, b } = await twoServers(t);
    const p1 = await player(a, 'device-cr-1');
    const p2 = await player(a, 'device-cr-2');
    const p3 = await player(a, 'device-cr-3');
    // What the other processes find of a table: its offer and free seats while it is open, nothing once full.
    const listed = (id) => {
      a.server.store.flush();
      const r = a.server.store.db.prepare('SELECT offer, seats_free FROM game_tables WHERE id = ?').get(id);
      return [r.offer, Number(r.seats_free)];
    };
    const first = (await joinStake(p1))._id;
    assert.deepEqual(listed(first), ['2:500', 1]);
    assert.equal((await joinStake(p2))._id, first, 'the open table here first');
    assert.deepEqual(listed(first), [null, 0]);
    // Full now, yet listed as open, as a process that read the listing a moment earlier saw it.
    a.server.store.db.prepare("UPDATE game_tables SET offer = '2:500', seats_free = 1 WHERE id = ?").run(first);
    const second = (await joinStake(p3))._id;
    assert.notEqual(second, first, 'a new table: this process never claims its own tables from the listing');
    a.server.store.flush();

    const p4 = await player(b, 'device-cr-4');
    const gt = await joinStake(p4);
    assert.equal(gt._id, second, 'the full table refused the join, the next open one took it');
    assert.deepEqual(a.server.app.tables.snapshot(second).seats.filter(Boolean).map((s) => [s.playerId, s.online]),
      [['device-cr-3', true], ['device-cr-4', true]]);
    assert.deepEqual(b.server.admin.tables(), [], 'nothing runs on b');
    assert.equal(b.server.store.getById(b.server.store.findByPlayerId('device-cr-4').id).tbid, second);

    // A seat claimed by a player the owner refuses (too few coins) is listed as free again.
    const p5 = await player(a, 'device-cr-5');
    const third = (await joinStake(p5))._id;
    const p6 = await player(b, 'device-cr-6');
    b.server.store.db.prepare("UPDATE users SET chips = 10 WHERE player_id = 'device-cr-6'").run();
    p6.send('selectTableAndJoin', { ms: 2, bv: 500 });
    const refused = await p6.next('selectTableAndJoin', 10000);
    assert.deepEqual([refused.status, refused.message], ['error', tableTexts.notEnoughChips]);
    assert.deepEqual(listed(third), ['2:500', 1]);

    // An event's table likewise: the player entering on b sits at the one a opened.
    const cup = currentEvent(a.config, Date.now()).event_id;
    const p7 = await player(a, 'device-cr-7');
    p7.send('enterInEvent', { event_id: cup });
    const cupTable = (await p7.next('GT', 10000)).data._id;
    assert.deepEqual(listed(cupTable), [`event:${cup}:2`, 1]);
    const p8 = await player(b, 'device-cr-8');
    p8.send('enterInEvent', { event_id: cup });
    assert.equal((await p8.next('GT', 10000)).data._id, cupTable);
    assert.equal((await p7.next('JT', 10000)).data.playerId, 'device-cr-8');

    // Its connection on b gone, the owner counts the player as offline.
    p4.close();
    const end = Date.now() + 10000;
    while (a.server.app.tables.snapshot(second).seats.find((s) => s?.playerId === 'device-cr-4').online) {
      assert.ok(Date.now() < end, 'still online at the owner');
      await new Promise((r) => setTimeout(r, 10));
    }
  });
