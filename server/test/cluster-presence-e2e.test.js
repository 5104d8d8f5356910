// Three server processes on one database and one Redis, each player on a process of their own: friends see
// each other come and go across the processes, an invitation reaches a friend connected elsewhere, a sign-in
// on another process signs the older connection out, and the players of a process killed with SIGKILL are
// shown offline to their friends elsewhere once the others see it dead and the grace is over.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { adminToken, barrier, connectClient, signIn } from './harness.js';
import { spawnServer } from './processes.js';
import { startRedis } from './redis.js';

const leaseSeconds = 1;
const graceSeconds = 0.5;
const config = { adminToken, cluster: { enabled: true, leaseSeconds }, social: { statusGraceSeconds: graceSeconds, inviteIntervalSeconds: 9 } };
// Dead within a lease and a third, then the grace; a busy machine stretches every step.
const deathMs = (leaseSeconds * 4 / 3 + graceSeconds) * 1000 + 10000;

const status = (m) => [m.data.playerId, m.data.isOnline];

test('friends on three processes: status, an invitation, a sign-in elsewhere, and a killed process', { timeout: 90000 }, async () => {
  const redis = await startRedis();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'marigold-cluster-presence-'));
  const configFile = path.join(dir, 'config.json');
  fs.writeFileSync(configFile, JSON.stringify(config));
  const dataDir = path.join(dir, 'data');
  const env = { MARIGOLD_REDIS: redis.url };
  // The first makes the data folder's keys; the others start once it listens.
  const a = spawnServer(dataDir, configFile, env);
  const procs = [a];
  const clients = [];
  try {
    const portA = await a.port;
    const b = spawnServer(dataDir, configFile, env);
    const c = spawnServer(dataDir, configFile, env);
    procs.push(b, c);
    const [portB, portC] = await Promise.all([b.port, c.port]);
    const secrets = new Map();
    const on = async (port, playerId) => {
      const client = await connectClient(`http://127.0.0.1:${port}`, { secrets });
      clients.push(client);
      assert.equal((await signIn(client, playerId)).status, 'Success', playerId);
      return client;
    };

    // The host on a, the guest on b, a third friend on c; the friendships asked and answered across processes.
    const guest = await on(portB, 'e2e-guest');
    const pal = await on(portC, 'e2e-pal');
    let host = await on(portA, 'e2e-host');
    for (const friend of [guest, pal]) {
      host.send('addFriend', { playerId: friend === guest ? 'e2e-guest' : 'e2e-pal' });
      assert.equal((await friend.next('addFriend')).data.playerId, 'e2e-host');
      friend.send('addFriendResponse', { playerId: 'e2e-host', accept: 'yes' });
      assert.equal((await host.next('addFriendResponse')).message, 'Friend request accepted Successfully');
    }

    // The host goes and comes back: both friends see it, each once.
    host.close();
    for (const f of [guest, pal]) assert.deepEqual(status(await f.next('UserLoginStatus', 10000)), ['e2e-host', 0]);
    host = await on(portA, 'e2e-host');
    for (const f of [guest, pal]) assert.deepEqual(status(await f.next('UserLoginStatus', 10000)), ['e2e-host', 1]);

    // An invitation to the friend on b, not a push notification.
    host.send('createPrivateTable', { gameType: 'ludo', type: 'normal', modeType: 4, bv: 500, ms: 2, kukariColor: 0 });
    const gt = await host.next('GT');
    const code = gt.data.privateTableCode;
    for (const f of [guest, pal]) {
      assert.deepEqual((await f.next('UserLoginStatus', 10000)).data, { playerId: 'e2e-host', isOnline: 2, tbid: gt.data._id });
    }
    host.send('inviteFriend', { playerId: 'e2e-guest', code });
    const inv = await guest.next('inviteFriend', 10000);
    assert.deepEqual([inv.data.playerId, inv.data.code, inv.data.tblBootedAmount], ['e2e-host', code, 500]);

    // The guest takes it on their own process, b; the table runs on a.
    guest.send('joinPrivateTable', { privateTableCode: Number(code) });
    assert.equal((await guest.next('GT', 10000)).data._id, gt.data._id);
    assert.equal((await host.next('JT', 10000)).data.playerId, 'e2e-guest');

    // Signing in on a signs the connection on b out.
    const joined = await on(portA, 'e2e-guest');
    assert.equal((await guest.next('multiLogin', 10000)).message, 'You login in another device!');
    assert.equal((await guest.request('viewFriends')).message, 'Please sign in first.');
    joined.send('RJT', { tbid: gt.data._id });
    assert.equal((await joined.next('GT')).data._id, gt.data._id);
    await barrier(pal);
    const marks = pal.all.length;

    // a dies with the host on it: the friend on c sees the host go, once.
    a.child.kill('SIGKILL');
    await a.exited;
    assert.deepEqual(status(await pal.next('UserLoginStatus', deathMs)), ['e2e-host', 0]);
    await barrier(pal);
    const seen = pal.all.slice(marks).filter((m) => m.en === 'UserLoginStatus').map(status);
    assert.deepEqual(seen, [['e2e-host', 0]], 'told once, by one process');
  } finally {
    for (const client of clients) client.close();
    for (const p of procs) p.child.kill('SIGTERM');
    await Promise.all(procs.map((p) => p.exited));
    await redis.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
