// Three server processes on one database and one Redis: two players connected to different processes ask for
// the same stake, land at one table and play it to the result, every request of the player whose process does
// not run the table going to the one that does; and when that process is killed mid-turn, another takes the
// table over and both players carry on there from where they were, no coin made or lost.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { adminToken, connectClient, onPostgres, signIn } from './harness.js';
import { adminRequest, spawnServer, untilAdmin as until } from './processes.js';
import { startRedis } from './redis.js';
import * as rules from '../src/rules.js';

const leaseSeconds = 1;

// Every pause short; a player's turn long, so the game waits for the test's players; no bots.
const config = {
  adminToken,
  cluster: { enabled: true, leaseSeconds },
  tables: {
    botWaitSeconds: 600, startCountdownSeconds: 0.05, noMovePauseSeconds: 0.005, autoMovePauseSeconds: 0.005,
    afterMovePauseSeconds: 0, stepSeconds: 0.001, nextGameSeconds: 600, userTurnTimer: 60,
  },
};

const sum = (m) => m.balances + m.pots + m.house;

// Three processes on one data folder (one SQLite file, or one Postgres database under `npm run test:pg`).
async function startCluster(t, name) {
  const redis = await startRedis();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `marigold-${name}-`));
  const configFile = path.join(dir, 'config.json');
  fs.writeFileSync(configFile, JSON.stringify(config));
  const dataDir = path.join(dir, 'data');
  const env = { MARIGOLD_REDIS: redis.url };
  const clients = [];
  // The first makes the data folder's keys; the others start once it listens.
  const procs = [spawnServer(dataDir, configFile, env)];
  await procs[0].port;
  procs.push(spawnServer(dataDir, configFile, env), spawnServer(dataDir, configFile, env));
  t.after(async () => {
    for (const c of clients) c.close();
    for (const p of procs) if (p.child.exitCode === null) p.child.kill('SIGCONT');
    for (const p of procs) if (p.child.exitCode === null) p.child.kill('SIGTERM');
    await Promise.all(procs.map((p) => p.exited));
    await redis.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  });
  const ports = await Promise.all(procs.map((p) => p.port));
  const nodes = await Promise.all(ports.map(async (port) => (await adminRequest(port, 'status')).cluster.node));
  const secrets = new Map();
  return {
    procs, ports, nodes,
    async player(port, playerId) {
      const c = await connectClient(`http://127.0.0.1:${port}`, { secrets });
      clients.push(c);
      const login = await signIn(c, playerId);
      return { c, login };
    },
  };
}

// The port of the process holding the table's lease, as `port` sees it.
async function ownerPort(k, port, tbid) {
  const { leases } = (await adminRequest(port, 'status')).cluster;
  const owner = leases.find((l) => l.tableId === tbid)?.owner;
  return k.ports[k.nodes.indexOf(owner)];
}

const tokensOf = (view) => Object.fromEntries(view.seats.map((s, i) => [i, s?.tokens]).filter(([, v]) => v));

// Plays the table from the owner's admin view until `stop(view)` holds: the player whose turn it is rolls
// ("RC", answered by "RD") and moves ("MUK", answered by its push), each on their own connection.
async function play(port, tbid, players, stop) {
  for (let i = 0; i < 20000; i++) {
    const v = await adminRequest(port, `tables/${tbid}`);
    if (stop(v)) return v;
    const turn = v.turn;
    const p = turn && v.status === 'playing' && v.pending?.kind === 'turnTimeout' ? players.get(v.seats[turn.seat]?.playerId) : null;
    if (!p) {
      await new Promise((r) => setTimeout(r, 2));
      continue;
    }
    p.c.inbox.length = 0;
    if (!turn.rolled) {
      p.c.send('RC', {});
      await p.c.next('RD');
      continue;
    }
    const move = rules.chooseMove(tokensOf(v), turn.seat, turn.dice);
    if (!move) {
      await new Promise((r) => setTimeout(r, 2));
      continue;
    }
    const claim = move.victim ? { wk: true, okukari: move.victim.token, osi: move.victim.seat } : { wk: false };
    p.c.send('MUK', { kukari: move.token, ...claim });
    await p.c.next('MUK');
  }
  throw new Error('the game did not finish');
}

// What a client was told of the moves, in order.
const movesSeen = (c) => c.seen('MUK').map((m) => [m.data.si, m.data.kukari]);

const seated = (view) => view.seats.filter(Boolean).map((s) => [s.playerId, s.tokens]);
const boardOf = (pairs) => Object.fromEntries(pairs);

// Both clients see the board the owner has: their "GT" after an "RJT".
async function boardsAgree(port, tbid, ...players) {
  const v = await adminRequest(port, `tables/${tbid}`);
  for (const p of players) {
    p.c.send('RJT', { _id: p.login.data._id, tbid });
    const gt = (await p.c.next('GT', 10000)).data;
    assert.equal(gt._id, tbid);
    assert.deepEqual(boardOf(gt.pi.filter((s) => s.playerId).map((s) => [s.playerId, s.dvp])), boardOf(seated(v)),
      `${p.login.data.playerId} sees the board`);
  }
  return v;
}

test('two players on different processes land at one table and play it to the result', { timeout: 120000 }, async (t) => {
  const k = await startCluster(t, 'cluster-tables');
  const a = await k.player(k.ports[0], 'device-ct-a');
  const b = await k.player(k.ports[1], 'device-ct-b');
  const money = (await adminRequest(k.ports[2], 'status')).money;

  a.c.send('selectTableAndJoin', { ms: 2, bv: 500 });
  const tbid = (await a.c.next('GT')).data._id;
  b.c.send('selectTableAndJoin', { ms: 2, bv: 500 });
  const gtB = (await b.c.next('GT', 10000)).data;
  assert.equal(gtB._id, tbid, 'the same table');
  assert.deepEqual(gtB.pi.filter((s) => s.playerId).map((s) => s.playerId).sort(), ['device-ct-a', 'device-ct-b']);
  // a hears b sit down through the table's room, which spans the processes.
  assert.equal((await a.c.next('JT', 10000)).data.playerId, 'device-ct-b');
  const port = await ownerPort(k, k.ports[2], tbid);
  assert.equal(port, k.ports[0], 'run where it was opened');

  const players = new Map([['device-ct-a', a], ['device-ct-b', b]]);
  await play(port, tbid, players, (v) => v.moves >= 6);
  // Seated and staked, as the database holds it.
  for (const [p, id] of [[a, 'device-ct-a'], [b, 'device-ct-b']]) {
    const row = await adminRequest(k.ports[2], `players/${id}`);
    assert.deepEqual([row.tbid, row.chips], [tbid, p.login.data.chips - 500]);
  }
  await boardsAgree(port, tbid, a, b);
  // A chat of the player whose table is elsewhere reaches the other player.
  b.c.send('tableChat', { message: 'c-Good luck' });
  assert.equal((await a.c.next('tableChat', 10000)).data.message, 'c-Good luck');

  const over = await play(port, tbid, players, (v) => v.status === 'over');
  const [winA, winB] = [await a.c.next('userWinner', 10000), await b.c.next('userWinner', 10000)];
  assert.deepEqual(winA.data.pi, winB.data.pi, 'both told the same result');
  assert.deepEqual(movesSeen(a.c), movesSeen(b.c), 'both saw every move');
  assert.equal(movesSeen(a.c).length, over.moves);
  // The result's coins are the database's, whichever process is asked.
  for (const row of winA.data.pi.filter((r) => r.playerId)) {
    const stored = await adminRequest(k.ports[1], `players/${row.playerId}`);
    assert.equal(stored.chips, row.chips, row.playerId);
  }
  const ranks = winA.data.pi.filter((r) => r.playerId).map((r) => r.wamount);
  assert.equal(ranks.length, 2);
  const after = (await adminRequest(k.ports[1], 'status')).money;
  assert.equal(sum(after), sum(money), 'no coin made or lost');
  assert.equal(after.house - money.house, 1000 - ranks.reduce((x, y) => x + y, 0), 'the house took the rest of the pot');

  // Leaving from the other process: the owner seats the player no more, and the echo comes back.
  b.c.send('leaveTable', {});
  await b.c.next('leaveTable', 10000);
  assert.equal((await adminRequest(k.ports[2], 'players/device-ct-b')).tbid, null);
});

test('the owner killed mid-turn: another process takes the table over and both players finish there', { timeout: 120000 }, async (t) => {
  const k = await startCluster(t, 'cluster-tables-kill');
  const a = await k.player(k.ports[0], 'device-ck-a');
  const b = await k.player(k.ports[1], 'device-ck-b');
  a.c.send('selectTableAndJoin', { ms: 2, bv: 500 });
  const tbid = (await a.c.next('GT')).data._id;
  b.c.send('selectTableAndJoin', { ms: 2, bv: 500 });
  assert.equal((await b.c.next('GT', 10000)).data._id, tbid);
  const players = new Map([['device-ck-a', a], ['device-ck-b', b]]);
  await play(k.ports[0], tbid, players, (v) => v.moves >= 4 && v.pending?.kind === 'turnTimeout');
  const before = await boardsAgree(k.ports[0], tbid, a, b);
  const money = (await adminRequest(k.ports[2], 'status')).money;

  // The owner dies in the middle of a player's turn; a's connection with it.
  k.procs[0].child.kill('SIGKILL');
  await k.procs[0].exited;
  a.c.close();
  const view = await until(k.ports[1], 'status', (s) => {
    const lease = s.cluster.leases.find((l) => l.tableId === tbid);
    return lease && lease.owner !== k.nodes[0] && lease.epoch === 2;
  }, 10000, 'the take-over');
  const port = k.ports[k.nodes.indexOf(view.cluster.leases.find((l) => l.tableId === tbid).owner)];
  assert.ok(port === k.ports[1] || port === k.ports[2]);
  const taken = await adminRequest(port, `tables/${tbid}`);
  assert.deepEqual(boardOf(seated(taken)), boardOf(seated(before)), 'the committed board');
  assert.equal(sum((await adminRequest(port, 'status')).money), sum(money), 'no coin made or lost by the kill');

  // a signs in on the process that did not take the table (so its requests are routed again), b stays.
  const other = port === k.ports[1] ? k.ports[2] : k.ports[1];
  const a2 = await k.player(other, 'device-ck-a');
  assert.equal(a2.login.data.tbid, tbid);
  await boardsAgree(port, tbid, a2, b);
  await play(port, tbid, new Map([['device-ck-a', a2], ['device-ck-b', b]]), (v) => v.status === 'over');
  const [winA, winB] = [await a2.c.next('userWinner', 10000), await b.c.next('userWinner', 10000)];
  assert.deepEqual(winA.data.pi, winB.data.pi);
  for (const row of winA.data.pi.filter((r) => r.playerId)) {
    assert.equal((await adminRequest(other, `players/${row.playerId}`)).chips, row.chips, row.playerId);
  }
  assert.equal(sum((await adminRequest(other, 'status')).money), sum(money), 'no coin made or lost');
});

test('a room code finds its table on another process, and an owner that stops answering hangs nobody', { timeout: 120000 }, async (t) => {
  const k = await startCluster(t, 'cluster-tables-code');
  const a = await k.player(k.ports[0], 'device-cc-a');
  const c = await k.player(k.ports[2], 'device-cc-c');
  a.c.send('createPrivateTable', { gameType: 'ludo', type: 'normal', modeType: 4, bv: 100, ms: 2, kukariColor: 0 });
  const gt = (await a.c.next('GT')).data;
  const wrong = String(gt.privateTableCode === '999999' ? 999998 : 999999);
  const refused = await c.c.request('joinPrivateTable', { privateTableCode: Number(wrong) }, 10000);
  assert.deepEqual([refused.status, refused.message], ['error', 'No open table has this room code.']);
  c.c.send('joinPrivateTable', { privateTableCode: Number(gt.privateTableCode) });
  assert.equal((await c.c.next('GT', 10000)).data._id, gt._id);
  assert.equal((await a.c.next('JT', 10000)).data.playerId, 'device-cc-c');
  const tbid = gt._id;
  // Up to a's turn (c plays its own), so that c's roll below is out of turn on whichever process runs the table.
  await play(k.ports[0], tbid, new Map([['device-cc-c', c]]),
    (v) => v.status === 'playing' && v.pending?.kind === 'turnTimeout' && v.seats[v.turn.seat].playerId === 'device-cc-a');

  // The owner stops (SIGSTOP) with its lease still running: c's requests get an answer or are dropped in time.
  k.procs[0].child.kill('SIGSTOP');
  const asked = Date.now();
  const rejoin = await c.c.request('RJT', { _id: c.login.data._id, tbid }, 10000);
  assert.equal(rejoin.status, 'error');
  assert.ok(['The table is not answering. Please try again.', 'The table is moving to another server. Please try again in a moment.']
    .includes(rejoin.message), rejoin.message);
  assert.ok(Date.now() - asked < 5000, `refused after ${Date.now() - asked} ms`);
  c.c.inbox.length = 0;
  c.c.send('RC', {});
  await c.c.request('levelRewards', {}, 10000);
  assert.deepEqual(c.c.inbox.map((m) => m.en), [], 'the roll dropped, nothing sent');

  // Another process takes the table over; the stopped one, let go on, finds it lost and runs it no more.
  const view = await until(k.ports[2], 'status', (s) => s.cluster.leases.find((l) => l.tableId === tbid)?.epoch === 2, 10000,
    'the take-over');
  const port = k.ports[k.nodes.indexOf(view.cluster.leases.find((l) => l.tableId === tbid).owner)];
  assert.notEqual(port, k.ports[0]);
  k.procs[0].child.kill('SIGCONT');
  await until(k.ports[0], 'tables', (list) => list.length === 0, 10000, 'the stopped process lets the table go');
  // Both players, a still on the process that lost it, rejoin at the new owner and see its board.
  await boardsAgree(port, tbid, a, c);
});

// Two processes that both find no open table at the same moment: on Postgres the offer's lock has the second
// wait for the first's table and take its free seat. (SQLite, for processes on one machine only, may open two.)
test('players asking for the same stake at the same moment on different processes land at one table',
  { timeout: 120000, skip: !onPostgres && 'Postgres only' }, async (t) => {
    const k = await startCluster(t, 'cluster-race');
    for (let round = 0; round < 6; round++) {
      const a = await k.player(k.ports[0], `device-cr-${round}-a`);
      const b = await k.player(k.ports[1], `device-cr-${round}-b`);
      for (const p of [a, b]) p.c.send('selectTableAndJoin', { ms: 2, bv: 500 });
      const [ta, tb] = await Promise.all([a, b].map(async (p) => (await p.c.next('GT', 10000)).data._id));
      assert.equal(ta, tb, `round ${round}: one table`);
    }
  });
