// Two server processes on one database (config cluster): each table runs in the process holding its lease;
// when that process is killed, the other takes its tables over within a lease and carries them on from their
// committed state: bot games go on, and a player's running turn keeps the time it had left.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { adminToken, connectClient, signIn } from './harness.js';
import { adminRequest, spawnServer, untilAdmin as until } from './processes.js';
import { startRedis } from './redis.js';

const leaseSeconds = 1;

// Bots and pauses fast; the player's own turn long, so the table waits for the player.
const config = {
  adminToken,
  cluster: { enabled: true, leaseSeconds },
  tables: {
    botWaitSeconds: 0.05, startCountdownSeconds: 0.1, botRollSeconds: [0.01, 0.02], botMoveSeconds: [0.01, 0.02],
    noMovePauseSeconds: 0.01, autoMovePauseSeconds: 0.01, afterMovePauseSeconds: 0, stepSeconds: 0.002,
    nextGameSeconds: 60, userTurnTimer: 60,
  },
};

const sum = (m) => m.balances + m.pots + m.house;

test('a killed process\'s tables go on in the other one from their committed state', { timeout: 60000 }, async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'marigold-cluster-e2e-'));
  const configFile = path.join(dir, 'config.json');
  fs.writeFileSync(configFile, JSON.stringify(config));
  const dataDir = path.join(dir, 'data');
  const a = spawnServer(dataDir, configFile);
  let b = null;
  let c = null;
  try {
    const portA = await a.port;
    b = spawnServer(dataDir, configFile);
    const portB = await b.port;

    // A player on a, against a bot, until it is the player's turn; and bot tables on a.
    const secrets = new Map();
    c = await connectClient(`http://127.0.0.1:${portA}`, { secrets });
    const login = await signIn(c, 'device-cluster');
    c.send('selectTableAndJoin', { ms: 2, bv: 500 });
    const tbid = (await c.next('GT')).data._id;
    const bots = (await adminRequest(portA, 'bot-tables', { count: 3, ms: 4, bv: 100 })).tables;
    const mine = [tbid, ...bots].sort();
    const held = await until(portA, `tables/${tbid}`, (s) => s.turn?.seat === 0 && s.pending?.kind === 'turnTimeout', 10000,
      'the player\'s turn');
    await until(portA, 'tables', (list) => bots.every((id) => list.find((t) => t.id === id)?.moves > 0), 10000, 'bots playing');

    // While a runs, b runs none of them and sees whose they are.
    const aNode = (await adminRequest(portA, 'status')).cluster.node;
    const seenByB = (await adminRequest(portB, 'status')).cluster;
    assert.deepEqual(seenByB.nodes.map((n) => n.id).sort(), [aNode, seenByB.node].sort());
    assert.deepEqual(seenByB.leases.filter((l) => l.owner === aNode).map((l) => l.tableId).sort(), mine);
    assert.deepEqual(await adminRequest(portB, 'tables'), []);

    const lastA = await adminRequest(portA, 'tables');
    const money = (await adminRequest(portA, 'status')).money;
    a.child.kill('SIGKILL');
    await a.exited;
    const killed = Date.now();
    c.close();

    const list = await until(portB, 'tables', (l) => l.length === mine.length, 3000 + 3 * leaseSeconds * 1000, 'the take-over');
    const tookMs = Date.now() - killed;
    assert.ok(tookMs < leaseSeconds * 1000 + 2000, `taken over after ${tookMs} ms`);
    assert.deepEqual(list.map((t) => t.id).sort(), mine);
    const status = await adminRequest(portB, 'status');
    assert.equal(sum(status.money), sum(money), 'no coin made or lost');
    assert.deepEqual(status.cluster.leases.map((l) => [l.tableId, l.owner, l.epoch]).sort(),
      mine.map((id) => [id, status.cluster.node, 2]));

    // The bots go on from where they were...
    const movesBefore = Object.fromEntries(lastA.map((t) => [t.id, t.moves]));
    await until(portB, 'tables', (l) => bots.every((id) => l.find((t) => t.id === id).moves > movesBefore[id]), 10000, 'bots on b');
    // ... and the player's turn waits for the player, with the time it had left.
    const s = await adminRequest(portB, `tables/${tbid}`);
    assert.deepEqual([s.turn.seat, s.turn.held, s.pending.kind], [0, true, 'resumeTurn']);
    // The owner's death is known to a renewal (a third of a lease): up to that much may be given back, never
    // more than the turn.
    const turnMs = (config.tables.userTurnTimer + 1) * 1000;
    assert.ok(s.turn.deadlineInMs <= turnMs && s.turn.deadlineInMs > held.turn.deadlineInMs - 5000,
      `${s.turn.deadlineInMs} ms left of ${held.turn.deadlineInMs}`);
    c = await connectClient(`http://127.0.0.1:${portB}`, { secrets });
    const back = await signIn(c, 'device-cluster');
    assert.deepEqual([back.data.tbid, back.data.chips], [tbid, login.data.chips - 500]);
    c.send('RJT', { _id: back.data._id, tbid });
    const gt = (await c.next('GT')).data;
    assert.deepEqual([gt.tst, gt.tos, gt.pv], ['RoundStarted', 0, 1000]);
    assert.ok(gt.Timer > 50 && gt.Timer <= 60, `Timer ${gt.Timer}`);
  } finally {
    c?.close();
    a.child.kill('SIGKILL');
    b?.child.kill('SIGTERM');
    await Promise.all([a.exited, b?.exited]);
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('a push to a player connected to the other process reaches them through the adapter', { timeout: 60000 }, async () => {
  const redis = await startRedis();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'marigold-cluster-push-'));
  const configFile = path.join(dir, 'config.json');
  fs.writeFileSync(configFile, JSON.stringify(config));
  const dataDir = path.join(dir, 'data');
  const env = { MARIGOLD_REDIS: redis.url };
  // The first makes the data folder's keys; the other starts once it listens.
  const a = spawnServer(dataDir, configFile, env);
  let b = null;
  let c = null;
  try {
    const portA = await a.port;
    b = spawnServer(dataDir, configFile, env);
    const portB = await b.port;
    c = await connectClient(`http://127.0.0.1:${portB}`);
    const login = await signIn(c, 'device-cluster-push');
    // The payment page is served by a, which has no connection of this player.
    const page = await (await fetch(`http://127.0.0.1:${portA}/deposit?amount=250&userid=${login.data._id}`)).text();
    const nonce = /name="nonce" value="([^"]+)"/.exec(page)[1];
    const paid = await fetch(`http://127.0.0.1:${portA}/deposit`, {
      method: 'POST', headers: { 'Content-Type': 'application/x-www-form-urlencoded' }, body: new URLSearchParams({ nonce }).toString(),
    });
    assert.equal(paid.status, 200);
    const update = await c.next('paytmBlcUpdate', 10000);
    assert.deepEqual([update.data.chips, update.message], [login.data.chips + 250, 'Deposit of 250 coins added successfully!']);
  } finally {
    c?.close();
    a.child.kill('SIGTERM');
    b?.child.kill('SIGTERM');
    await Promise.all([a.exited, b?.exited]);
    await redis.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
