// Who is online across the processes of a cluster (cluster/presence.js): three servers in this test
// process on one database and one Redis, on one hand-driven clock. Friends see each change once, from one
// process, whichever process each of them is on; a sign-in on one process signs out the connection on
// another; invitations and the other pushes reach a player connected elsewhere; room codes and bots are
// each used by one process only.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { barrier, disconnect, signIn, startServer } from './harness.js';
import { userRow } from './tablekit.js';
import { manualClock } from '../src/clock.js';
import { startRedis } from './redis.js';

const since = (c, mark, en) => c.all.slice(mark).filter((m) => m.en === en).map((m) => m.data);

// Waits until `ok()` holds: the news crosses Redis on its own time, not the test's.
async function until(ok, label, withinMs = 5000) {
  const end = Date.now() + withinMs;
  while (!ok()) {
    if (Date.now() > end) assert.fail(`${label}: not within ${withinMs} ms`);
    await new Promise((r) => setTimeout(r, 5));
  }
}

describe('presence across the processes of a cluster', () => {
  let redis;
  const clock = manualClock();
  let a; let b; let c;
  let all;

  before(async () => {
    redis = await startRedis();
    const cluster = { cluster: { enabled: true, leaseSeconds: 60, redis: redis.url } };
    a = await startServer(cluster, { clock });
    b = await startServer(cluster, { clock, dataDir: a.dataDir, secrets: a.secrets });
    c = await startServer(cluster, { clock, dataDir: a.dataDir, secrets: a.secrets });
    all = [a, b, c];
  });
  after(async () => {
    // One thread holds all three: a group still open in one would keep the others' closing writes waiting.
    for (const t of [c, b, a]) {
      for (const x of all ?? []) if (!x.closed) x.server.store.flush();
      await t?.close();
      if (t) t.closed = true;
    }
    await redis?.stop();
  });

  const graceMs = () => a.config.social.statusGraceSeconds * 1000 * a.config.tables.timeScale;
  const idOf = (playerId) => userRow(a, playerId).id;
  // Every process sees the player as `online` (connected somewhere) and `present` (or in a grace).
  const seenEverywhere = (playerId, { online, present = online }) => () => all.filter((t) => !t.closed).every((t) =>
    t.server.app.isOnline(idOf(playerId)) === online && t.server.app.presence.isPresent(idOf(playerId)) === present);

  async function player(t, playerId) {
    const client = await t.connect();
    const reply = await signIn(client, playerId);
    assert.equal(reply.status, 'Success');
    client.id = playerId;
    return client;
  }
  const befriend = (x, y) => a.server.store.addFriendship(idOf(x), idOf(y), clock.now());

  test('a friend on another process sees the sign-in, the seat, no flicker on a move, and the end once', async () => {
    const friend = await player(a, 'cp-friend');
    const first = await player(b, 'cp-mover');
    befriend('cp-friend', 'cp-mover');
    await disconnect(b, first);
    await until(seenEverywhere('cp-mover', { online: false, present: true }), 'the grace known everywhere');
    clock.advance(graceMs());
    assert.equal((await friend.next('UserLoginStatus')).data.isOnline, 0);
    await until(seenEverywhere('cp-mover', { online: false }), 'gone everywhere');
    const mark = friend.all.length;

    const mover = await player(b, 'cp-mover');
    assert.deepEqual((await friend.next('UserLoginStatus')).data, { playerId: 'cp-mover', isOnline: 1, tbid: null });
    await until(seenEverywhere('cp-mover', { online: true }), 'online everywhere');
    const listed = (await friend.request('viewFriends')).data[0].uInfo[0];
    assert.equal(listed.isOnline, 1, 'the friends list on the friend\'s process');
    mover.send('createPrivateTable', { gameType: 'ludo', type: 'normal', modeType: 4, bv: 500, ms: 2, kukariColor: 0 });
    const tbid = (await mover.next('GT')).data._id;
    assert.deepEqual((await friend.next('UserLoginStatus')).data, { playerId: 'cp-mover', isOnline: 2, tbid });
    mover.send('leaveTable', {});
    await mover.next('leaveTable');
    await friend.next('UserLoginStatus');

    // Gone from b, back on c within the grace: nothing to see.
    await disconnect(b, mover);
    await until(seenEverywhere('cp-mover', { online: false, present: true }), 'in grace everywhere');
    clock.advance(graceMs() / 2);
    const moved = await player(c, 'cp-mover');
    await until(seenEverywhere('cp-mover', { online: true }), 'online on c');
    clock.advance(graceMs());
    await barrier(moved, friend);
    assert.deepEqual(since(friend, mark, 'UserLoginStatus').map((s) => s.isOnline), [1, 2, 1], 'no flicker');

    // Gone for good: told once, after the grace.
    await disconnect(c, moved);
    await until(seenEverywhere('cp-mover', { online: false, present: true }), 'in grace everywhere');
    clock.advance(graceMs() - 1);
    await barrier(friend);
    assert.equal(since(friend, mark, 'UserLoginStatus').length, 3, 'nothing within the grace');
    clock.advance(1);
    assert.deepEqual((await friend.next('UserLoginStatus')).data, { playerId: 'cp-mover', isOnline: 0, tbid: null });
    await until(seenEverywhere('cp-mover', { online: false }), 'gone everywhere');
    await barrier(friend);
    assert.deepEqual(since(friend, mark, 'UserLoginStatus').map((s) => s.isOnline), [1, 2, 1, 0]);
  });

  test('a sign-in on another process signs the older connection out, and the friends see nothing', async () => {
    const friend = await player(c, 'cp-ml-friend');
    const old = await player(a, 'cp-ml');
    befriend('cp-ml-friend', 'cp-ml');
    await until(seenEverywhere('cp-ml', { online: true }), 'online everywhere');
    const mark = friend.all.length;
    // News of a sign-in elsewhere older than this connection's (crossing it) leaves the connection alone.
    a.server.app.signedInElsewhere(idOf('cp-ml'), Date.now() - 60000, 'an-older-process');
    assert.equal((await old.request('viewFriends')).status, 'Success');
    const fresh = await player(b, 'cp-ml');
    assert.equal((await old.next('multiLogin')).message, 'You login in another device!');
    assert.equal((await old.request('viewFriends')).message, 'Please sign in first.');
    await until(() => !a.server.app.connectedHere(idOf('cp-ml')) && b.server.app.connectedHere(idOf('cp-ml')), 'only b');
    // A push now reaches the new connection only, and the friend saw no change.
    friend.send('addFriend', { playerId: 'cp-ml-x' });
    const stranger = await player(a, 'cp-ml-x');
    stranger.send('addFriend', { playerId: 'cp-ml' });
    assert.equal((await fresh.next('addFriend')).data.playerId, 'cp-ml-x');
    clock.advance(graceMs() * 2);
    await barrier(stranger, old, fresh, friend);
    assert.deepEqual(old.seen('addFriend'), []);
    assert.deepEqual(since(friend, mark, 'UserLoginStatus'), []);
    assert.ok(b.server.app.isOnline(idOf('cp-ml')) && a.server.app.isOnline(idOf('cp-ml')));
  });

  test('an invitation reaches a friend on another process, and the decline comes back', async () => {
    const host = await player(a, 'cp-host');
    const guest = await player(b, 'cp-guest');
    befriend('cp-host', 'cp-guest');
    await until(seenEverywhere('cp-guest', { online: true }), 'the guest online everywhere');
    host.send('createPrivateTable', { gameType: 'ludo', type: 'normal', modeType: 4, bv: 500, ms: 2, kukariColor: 0 });
    const code = (await host.next('GT')).data.privateTableCode;
    host.send('inviteFriend', { playerId: 'cp-guest', code });
    const inv = await guest.next('inviteFriend');
    assert.deepEqual([inv.data.playerId, inv.data.code, inv.data.tblBootedAmount, inv.message],
      ['cp-host', code, 500, 'invited you to play']);
    const declined = await guest.request('inviteFriendDecline', { playerId: 'cp-host' });
    assert.equal(declined.message, 'Invitation declined.');
    const back = await host.next('inviteFriendDecline');
    assert.deepEqual([back.data.playerId, back.message], ['cp-guest', 'Successfully']);
    // Seated at a table of b, the guest cannot be invited from a.
    guest.send('createPrivateTable', { gameType: 'ludo', type: 'normal', modeType: 4, bv: 500, ms: 2, kukariColor: 0 });
    await guest.next('GT');
    assert.equal((await host.request('inviteFriend', { playerId: 'cp-guest', code })).message, 'Your friend is already at a table.');
  });

  test('friend requests, answers, removals and balance updates reach a player on another process', async () => {
    const asker = await player(a, 'cp-ask');
    const target = await player(c, 'cp-target');
    await until(seenEverywhere('cp-target', { online: true }), 'online everywhere');
    asker.send('addFriend', { playerId: 'cp-target' });
    assert.equal((await target.next('addFriend')).data.playerId, 'cp-ask');
    target.send('addFriendResponse', { playerId: 'cp-ask', accept: 'yes' });
    assert.equal((await asker.next('addFriendResponse')).message, 'Friend request accepted Successfully');
    asker.send('removeFriend', { playerId: 'cp-target' });
    assert.equal((await target.next('removeFriend')).data.playerId, 'cp-ask');
    // A withdrawal (its coins already taken) approved by the operator of a, for a player connected to c.
    const row = userRow(a, 'cp-target');
    a.server.store.db.prepare("INSERT INTO withdrawals (user_id, amount, method, status, created_ms) VALUES (?, 10, 'bank', 'pending', ?)")
      .run(row.id, clock.now());
    const pending = a.server.admin.withdrawals().pending.find((w) => w.playerId === 'cp-target');
    a.server.admin.decideWithdrawal(pending.id, true);
    assert.equal((await target.next('paytmBlcUpdate')).message, 'Your withdrawal of 10 coins was approved and paid.');
  });

  // How a fourth process goes: closed (it says so), or dead (silent, its cluster_nodes row no longer renewed,
  // seen at the others' keeper rounds).
  const endings = [
    ['stops', async (d) => {
      await d.close();
      d.closed = true;
      d.reallyClosed = true;
    }],
    ['dies', async (d) => {
      d.server.io.serverSideEmit = () => {};
      d.server.app.leases.alive = () => {};
      d.closed = true;
      const ttlMs = d.config.cluster.leaseSeconds * 1000;
      clock.advance(ttlMs + ttlMs / 3);
    }],
  ];
  for (const [how, end] of endings) {
    test(`a process that ${how} has its players shown offline to friends elsewhere after the grace, once`, async () => {
      const d = await startServer({ cluster: { enabled: true, leaseSeconds: 60, redis: redis.url } },
        { clock, dataDir: a.dataDir, secrets: a.secrets });
      all.push(d);
      const friendA = await player(a, `cp-${how}-friend-a`);
      const friendB = await player(b, `cp-${how}-friend-b`);
      await player(d, `cp-${how}`);
      befriend(`cp-${how}-friend-a`, `cp-${how}`);
      befriend(`cp-${how}-friend-b`, `cp-${how}`);
      await until(seenEverywhere(`cp-${how}`, { online: true }), 'online everywhere');
      const marks = [friendA.all.length, friendB.all.length];
      try {
        for (const x of all) if (!x.closed) x.server.store.flush();
        await end(d);
        await until(() => all.every((t) => t.closed || !t.server.app.isOnline(idOf(`cp-${how}`))), 'dropped everywhere');
        clock.advance(graceMs());
        const gone = { playerId: `cp-${how}`, isOnline: 0, tbid: null };
        assert.deepEqual((await friendA.next('UserLoginStatus')).data, gone);
        assert.deepEqual((await friendB.next('UserLoginStatus')).data, gone);
        await until(seenEverywhere(`cp-${how}`, { online: false }), 'gone everywhere');
        await barrier(friendA, friendB);
        assert.deepEqual([since(friendA, marks[0], 'UserLoginStatus'), since(friendB, marks[1], 'UserLoginStatus')],
          [[gone], [gone]]);
      } finally {
        for (const x of all) if (!x.closed || x === d) x.server.store.flush();
        if (!d.reallyClosed) await d.close();
        d.reallyClosed = true;
      }
    });
  }

  test('room codes and bots are each used by one process', async () => {
    // The draws of a room code made to fall on a code a table of a holds.
    const host = await player(a, 'cp-code-a');
    host.send('createPrivateTable', { gameType: 'ludo', type: 'normal', modeType: 4, bv: 500, ms: 2, kukariColor: 0 });
    const taken = (await host.next('GT')).data.privateTableCode;
    const draws = [];
    const randomInt = crypto.randomInt;
    crypto.randomInt = (...args) => (args.length === 1 && args[0] === 900000 && draws.length ? draws.shift() : randomInt(...args));
    const store = b.server.store;
    const codeTaken = store.codeTaken;
    try {
      for (const [name, stale] of [['seen in the database', false], ['taken at the same moment', true]]) {
        // "taken at the same moment": b's look finds the code free, and its first step fails on the unique code.
        store.codeTaken = stale ? () => false : codeTaken;
        draws.push(Number(taken) - 100000, Number(taken) - 100000);
        const guest = await player(b, `cp-code-b-${stale}`);
        guest.send('createPrivateTable', { gameType: 'ludo', type: 'normal', modeType: 4, bv: 500, ms: 2, kukariColor: 0 });
        const gt = await guest.next('GT');
        assert.notEqual(gt.data.privateTableCode, taken, name);
        assert.equal(draws.length, 0, name);
      }
    } finally {
      crypto.randomInt = randomInt;
      store.codeTaken = codeTaken;
    }

    // a seats bots; b, its list of bots read before a's seating (stale), seats others once the claim fails.
    const [onA] = a.server.admin.startBotTables(1, 4, 100);
    const seatedOnA = new Set(a.server.app.tables.tables.get(onA).seats.map((s) => s.userId));
    const bots = store.bots;
    store.bots = () => {
      store.bots = bots;
      return bots().filter((r) => seatedOnA.has(r.id)).map((r) => ({ ...r, tbid: null }));
    };
    try {
      const waiter = await player(b, 'cp-bots');
      waiter.send('selectTableAndJoin', { ms: 2, bv: 100 });
      const tbid = (await waiter.next('GT')).data._id;
      clock.advance(b.config.tables.botWaitSeconds * 1000);
      await until(() => b.server.app.tables.tables.get(tbid)?.seats.filter(Boolean).length === 2, 'b filled its table');
      const seatedOnB = b.server.app.tables.tables.get(tbid).seats.filter(Boolean).map((s) => s.userId);
      assert.deepEqual(seatedOnB.filter((id) => seatedOnA.has(id)), [], 'no bot at both');
      assert.ok(b.logs.some((l) => /seated by another process/.test(l)), 'the stale pick failed');
    } finally {
      store.bots = bots;
    }
  });
});
