#!/usr/bin/env node
// Load test with real sockets: how many four-player tables one game server
// process keeps on time when every player is a socket.io client that signs
// in, joins and plays as the game client does (server/bench/socket_players.js,
// in worker processes), beside the floor: a bare socket.io server
// (server/bench/floor_server.js) with the same connections, rooms of four and
// the same rate of requests, nine messages out for each.
//
// For each count: a fresh server (game: --no-encrypt, the default pace;
// server/bench/sockets-config.json: bots fill no seat, every seat is a socket,
// and one address may make as many profiles as it has players), the players
// connect and join, a
// warm-up, then a window in which it measures the event-loop delay p99 and
// the late timers (game server: /admin/load; floor: its /load), the CPU of the
// server process (utime + stime from /proc) and what the players sent and got.
// The floor then runs at the request rate the game showed. A count passes
// when p99 < 50 ms and under 0.1 % of the timers are late.
//
//   node server/bench/sockets.js [--counts 500,1000,1500] [--workers 4] [--warmup 15] [--window 30] [--no-floor]
//        [--profile DIR] [--ramp MS] [--against LABEL=PATH/main.js,...] [--rounds N]
//        [--store sqlite|postgres] [--cluster N] [--spread] [--setups STORE:N[:spread],...]
//
// --cluster N runs the game server as N processes in cluster mode on one database (--store postgres: a
// throwaway Postgres, test/postgres.js) and one Redis (test/redis.js), both on free loopback ports; each
// worker's players connect to one process (worker w to process w mod N), as a load balancer would spread
// them, so each table's players sit on one process. Loop p99 is the worst process's, late timers and CPU
// are summed over the processes (the database's own CPU is shown apart). --setups runs several in turn,
// e.g. sqlite:0,postgres:1,postgres:2,postgres:3 (0: one process, cluster mode off), alternating per round.
// --spread (or a setup STORE:N:spread) instead spreads each worker's players over the processes, player n of
// worker w to process (n + w) mod N, as a load balancer without sticky sessions would: most tables then have
// players on two or more processes, whose table requests go to the owner through the routing.
//
// --against runs other builds of the game server beside this tree's ("this"), in turn, `--rounds` times
// per count (the order rotating each round, the floor after each round), and prints the medians per server
// and their ratio to the floor's median: old and new measured side by side on the same busy machine.
import { fork, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { startPostgres } from '../test/postgres.js';
import { startRedis } from '../test/redis.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const mainJs = path.join(here, '..', 'src', 'main.js');
const token = 'socket-bench-admin-token-0123456789';
const clockTicks = 100; // USER_HZ on Linux

const { values: opt } = parseArgs({
  options: {
    counts: { type: 'string', default: '500,1000,1500' },
    workers: { type: 'string', default: '4' },
    warmup: { type: 'string', default: '15' },
    window: { type: 'string', default: '30' },
    'no-floor': { type: 'boolean', default: false },
    profile: { type: 'string' }, // a folder: the game server writes a V8 CPU profile there
    ramp: { type: 'string', default: '2' }, // ms between two connections of one worker: a busy machine needs more
    against: { type: 'string', default: '' },
    rounds: { type: 'string', default: '1' },
    store: { type: 'string', default: 'sqlite' },
    cluster: { type: 'string', default: '0' },
    setups: { type: 'string', default: '' },
    spread: { type: 'boolean', default: false },
  },
});
const setups = (opt.setups || `${opt.store}:${opt.cluster}${opt.spread ? ':spread' : ''}`).split(',').map((s) => {
  const [store, n = '0', how = '', ...rest] = s.split(':');
  const nodes = Number(n);
  if (!['sqlite', 'postgres'].includes(store) || !Number.isInteger(nodes) || nodes < 0 || nodes > 16
    || !['', 'spread'].includes(how) || rest.length) {
    throw new Error(`a setup is sqlite|postgres:N[:spread] (N 0-16), got "${s}"`);
  }
  const spread = how === 'spread' && nodes > 1;
  return { store, nodes, spread, label: `${store}:${nodes}${spread ? ':spread' : ''}` };
});
const counts = opt.counts.split(',').map(Number);
const workers = Number(opt.workers);
const warmupSeconds = Number(opt.warmup);
const windowSeconds = Number(opt.window);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function startProcess(args, env = {}) {
  const child = spawn(process.execPath, args, { stdio: ['ignore', 'pipe', 'inherit'], env: { ...process.env, ...env } });
  let out = '';
  const port = new Promise((resolve, reject) => {
    child.stdout.on('data', (d) => {
      out += d;
      const m = /LISTENING (\d+)/.exec(out);
      if (m) resolve(Number(m[1]));
    });
    child.on('exit', (code) => reject(new Error(`server exited ${code}`)));
  });
  return { child, port };
}

// The CPU of a process and its children (Postgres: the postmaster and its backends).
function treeCpu(pid) {
  const parents = new Map();
  for (const p of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(p)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${p}/stat`, 'utf8');
      parents.set(Number(p), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // gone meanwhile
    }
  }
  let cpu = 0;
  for (const [p, parent] of parents) {
    if (p !== pid && parent !== pid) continue;
    try {
      cpu += procCpu(p).cpu;
    } catch {
      // gone meanwhile
    }
  }
  return cpu;
}

function procCpu(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  const rss = /VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
  return { cpu: (Number(fields[11]) + Number(fields[12])) / clockTicks, rssMiB: Number(rss[1]) / 1024 };
}

async function getJson(url, auth) {
  const r = await fetch(url, { headers: auth ? { Authorization: `Bearer ${token}` } : {} });
  if (r.status !== 200) throw new Error(`GET ${url}: ${r.status}`);
  return r.json();
}

// Starts the players in `workers` processes; resolves once all are seated.
// `ports`: worker w's players connect to ports[w % ports.length], and each process gets whole tables;
// `spread`: every worker's players go round robin over all the ports.
async function startPlayers(ports, players, mode, intervalMs, spread = false) {
  const list = [];
  const tables = players / 4;
  const perPort = ports.map((_, i) => 4 * (Math.floor(tables / ports.length) + (i < tables % ports.length ? 1 : 0)));
  const nWorkers = Math.max(workers, ports.length);
  for (let w = 0; w < nWorkers && spread; w++) {
    const share = 4 * (Math.floor(tables / nWorkers) + (w < tables % nWorkers ? 1 : 0));
    const child = fork(path.join(here, 'socket_players.js'),
      ['--ports', ports.join(','), '--offset', String(w), '--players', String(share), '--prefix', `w${w}`, '--mode', mode,
        '--interval', String(intervalMs), '--ramp', opt.ramp],
      { stdio: ['ignore', 'inherit', 'inherit', 'ipc'] });
    list.push({ child, ready: new Promise((resolve) => child.once('message', resolve)) });
  }
  for (let w = 0; w < nWorkers && !spread; w++) {
    const at = w % ports.length;
    const mates = Math.floor((nWorkers - 1 - at) / ports.length) + 1; // workers on this port
    const k = Math.floor(w / ports.length);
    const share = Math.floor(perPort[at] / mates) + (k < perPort[at] % mates ? 1 : 0);
    const port = ports[at];
    const child = fork(path.join(here, 'socket_players.js'),
      ['--port', String(port), '--players', String(share), '--prefix', `w${w}`, '--mode', mode, '--interval', String(intervalMs),
        '--ramp', opt.ramp],
      { stdio: ['ignore', 'inherit', 'inherit', 'ipc'] });
    list.push({ child, ready: new Promise((resolve) => child.once('message', resolve)) });
  }
  const ready = await Promise.all(list.map((w) => w.ready));
  const seated = ready.reduce((a, r) => a + r.ready, 0);
  const errors = [...new Set(ready.flatMap((r) => r.errors ?? []))];
  if (errors.length) console.error(`  ${players - seated} of ${players} not seated; errors: ${errors.join('; ')}`);
  // Tables whose players sit on two or more processes.
  const portsOf = new Map();
  for (const [table, port] of ready.flatMap((r) => r.seatedAt ?? [])) portsOf.set(table, (portsOf.get(table) ?? new Set()).add(port));
  const split = [...portsOf.values()].filter((p) => p.size > 1).length;
  return { list, seated, splitShare: portsOf.size ? split / portsOf.size : 0 };
}

async function playerStats(list) {
  const all = await Promise.all(list.map((w) => new Promise((resolve) => {
    w.child.once('message', (m) => resolve(m.stats));
    w.child.send('stats');
  })));
  return all.reduce((a, s) => {
    for (const k of Object.keys(s)) a[k] = (a[k] ?? 0) + s[k];
    return a;
  }, {});
}

async function stopPlayers(list) {
  await Promise.all(list.map((w) => new Promise((resolve) => {
    w.child.once('exit', resolve);
    w.child.send('stop');
  })));
}

const servers = [['this', mainJs], ...opt.against.split(',').filter(Boolean).map((s) => {
  const at = s.indexOf('=');
  return at > 0 ? [s.slice(0, at), path.resolve(s.slice(at + 1))] : [s, path.resolve(s)];
})];
const rounds = Number(opt.rounds);

// The database and Redis the cluster setups share, started once for the whole bench.
let services = null;
async function sharedServices() {
  if (!services) {
    services = { pg: null, redis: await startRedis() };
    if (setups.some((s) => s.store === 'postgres')) services.pg = await startPostgres();
  }
  return services;
}

function postmasterPid() {
  try {
    return Number(fs.readFileSync(path.join(services.pg.dir, 'data', 'postmaster.pid'), 'utf8').split('\n')[0]);
  } catch {
    return null;
  }
}

// The game server of one setup: its processes, each on its own port, one data folder (so one database).
async function startGame(serverJs, setup, dataDir) {
  const args = [...(opt.profile ? ['--cpu-prof', '--cpu-prof-dir', opt.profile] : []), serverJs, '--port', '0', '--data-dir', dataDir,
    '--no-encrypt', '--log-level', 'warn'];
  const env = { MARIGOLD_ADMIN_TOKEN: token };
  let config = path.join(here, 'sockets-config.json');
  if (setup.nodes > 0 || setup.store === 'postgres') {
    const { pg, redis } = await sharedServices();
    if (setup.store === 'postgres') env.MARIGOLD_STORE = pg.url;
    if (setup.nodes > 0) {
      env.MARIGOLD_REDIS = redis.url;
      config = path.join(dataDir, 'bench-config.json');
      fs.mkdirSync(dataDir, { recursive: true });
      fs.writeFileSync(config, JSON.stringify({ ...JSON.parse(fs.readFileSync(path.join(here, 'sockets-config.json'), 'utf8')),
        cluster: { enabled: true } }));
    }
  }
  // The first process makes the folder's keys; the others start once it listens.
  const first = startProcess([...args, '--config', config], env);
  const nodes = [first];
  const ports = [await first.port];
  for (let i = 1; i < setup.nodes; i++) nodes.push(startProcess([...args, '--config', config], env));
  for (const n of nodes.slice(1)) ports.push(await n.port);
  return { nodes, ports };
}

async function stopGame(game) {
  await Promise.all(game.nodes.map((n) => (n.child.exitCode !== null ? null : new Promise((r) => {
    n.child.once('exit', r);
    n.child.kill('SIGTERM');
  }))));
}

async function run(count, mode, intervalMs, serverJs = mainJs, setup = setups[0]) {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'marigold-sockets-'));
  let game = null;
  let players = null;
  try {
    game = mode === 'game' ? await startGame(serverJs, setup, dataDir)
      : await (async () => { const n = startProcess([path.join(here, 'floor_server.js')]); return { nodes: [n], ports: [await n.port] }; })();
    const { ports } = game;
    const loadUrls = ports.map((port) => (mode === 'game' ? `http://127.0.0.1:${port}/admin/load` : `http://127.0.0.1:${port}/load`));
    players = await startPlayers(ports, count * 4, mode, intervalMs, mode === 'game' && setup.spread);
    await sleep(warmupSeconds * 1000);
    await Promise.all(loadUrls.map((u) => getJson(`${u}?reset=1`, mode === 'game')));
    const s0 = await playerStats(players.list);
    const cpuNow = () => game.nodes.reduce((a, n) => a + procCpu(n.child.pid).cpu, 0);
    const pgPid = setup.store === 'postgres' && mode === 'game' ? postmasterPid() : null;
    const a = cpuNow();
    const da = pgPid ? treeCpu(pgPid) : 0;
    const t0 = process.hrtime.bigint();
    await sleep(windowSeconds * 1000);
    const loads = await Promise.all(loadUrls.map((u) => getJson(u, mode === 'game')));
    const b = cpuNow();
    const db = pgPid ? treeCpu(pgPid) : 0;
    const rss = game.nodes.reduce((s, n) => s + procCpu(n.child.pid).rssMiB, 0);
    const wall = Number(process.hrtime.bigint() - t0) / 1e9;
    const s1 = await playerStats(players.list);
    const requests = s1.requests - s0.requests;
    const received = s1.received - s0.received;
    const cpu = (b - a) / wall;
    const timers = loads.reduce((x, l) => x + (l.timers ?? 0), 0);
    return {
      count, mode, seated: players.seated, setup: setup.label, splitShare: players.splitShare,
      p99: Math.max(...loads.map((l) => l.eventLoop.p99)),
      late: timers ? loads.reduce((x, l) => x + l.lateTimers, 0) / timers : 0,
      dbCpuPercent: pgPid ? ((db - da) / wall) * 100 : null,
      requestsPerSecond: requests / wall,
      messagesPerRequest: requests ? received / requests : 0,
      errors: s1.errors,
      cpuPercent: cpu * 100,
      cpuPerTableMs: (cpu * 1000) / count,
      cpuPerRequestUs: requests ? (cpu * wall * 1e6) / requests : 0,
      rssMiB: rss,
    };
  } finally {
    if (players) await stopPlayers(players.list);
    if (game) await stopGame(game);
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
}

console.log(`four-player tables, every seat a socket.io client in ${workers} worker processes; ` +
  `warm-up ${warmupSeconds} s, window ${windowSeconds} s; pass: loop p99 < 50 ms, < 0.1 % late timers`);
console.log('tables | server | store:processes | seated | loop p99 ms | late timers | requests/s | msgs out/request | errors | ' +
  'CPU % of a core | CPU ms/s per table | CPU us/request | RSS MiB | database CPU % | tables split | pass | CPU / floor');
const print = (r, ratio) => console.log([r.count, r.mode, r.mode === 'floor' ? '' : r.setup, r.seated, r.p99.toFixed(1),
  `${(r.late * 100).toFixed(2)} %`, r.requestsPerSecond.toFixed(0), r.messagesPerRequest.toFixed(2), r.errors,
  r.cpuPercent.toFixed(1), r.cpuPerTableMs.toFixed(3), r.cpuPerRequestUs.toFixed(1), r.rssMiB.toFixed(0),
  r.dbCpuPercent === null ? '' : r.dbCpuPercent.toFixed(1), `${(r.splitShare * 100).toFixed(0)} %`, r.mode.startsWith('game') ? (r.pass ? 'yes' : 'NO') : '', ratio ?? ''].join(' | '));
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// Every build with every setup, in turn.
const entries = servers.flatMap(([label, js]) => setups.map((setup) => ({
  label: setups.length > 1 ? `${label} ${setup.label}` : label, js, setup,
})));

async function compare(count) {
  const results = new Map(entries.map(({ label }) => [label, []]));
  const floors = [];
  for (let round = 0; round < rounds; round++) {
    let rate = 0;
    for (let k = 0; k < entries.length; k++) {
      const { label, js, setup } = entries[(round + k) % entries.length];
      const r = await run(count, 'game', 0, js, setup);
      r.mode = `game ${label}`;
      r.pass = r.p99 < 50 && r.late < 0.001 && r.seated === count * 4;
      results.get(label).push(r);
      rate += r.requestsPerSecond / entries.length;
      print(r);
    }
    if (opt['no-floor']) continue;
    const perPlayer = rate / (count * 4);
    const floor = await run(count, 'floor', perPlayer > 0 ? 1000 / perPlayer : 1500);
    floors.push(floor);
    print(floor);
  }
  const floorUs = floors.length ? median(floors.map((f) => f.cpuPerRequestUs)) : 0;
  console.log(`medians over ${rounds} round(s) at ${count} tables: server | passed | seated | loop p99 ms | late timers | ` +
    'requests/s | CPU % of a core | CPU ms/s per table | CPU us/request | database CPU % | tables split | / floor');
  for (const [label, rs] of results) {
    const us = median(rs.map((r) => r.cpuPerRequestUs));
    console.log([label, `${rs.filter((r) => r.pass).length} of ${rs.length}`, median(rs.map((r) => r.seated)),
      median(rs.map((r) => r.p99)).toFixed(1), `${(median(rs.map((r) => r.late)) * 100).toFixed(2)} %`,
      median(rs.map((r) => r.requestsPerSecond)).toFixed(0), median(rs.map((r) => r.cpuPercent)).toFixed(1),
      median(rs.map((r) => r.cpuPerTableMs)).toFixed(3), us.toFixed(1),
      rs[0].dbCpuPercent === null ? '' : median(rs.map((r) => r.dbCpuPercent)).toFixed(1),
      `${(median(rs.map((r) => r.splitShare)) * 100).toFixed(0)} %`, floorUs ? (us / floorUs).toFixed(2) : ''].join(' | '));
  }
  if (floors.length) console.log(`floor | | | ${median(floors.map((f) => f.p99)).toFixed(1)} | | | ${median(floors.map((f) => f.cpuPercent)).toFixed(1)} | ${floorUs.toFixed(1)} |`);
}

async function stopServices() {
  await services?.redis.stop();
  await services?.pg?.stop();
}

if (entries.length > 1 || rounds > 1) {
  try {
    for (const count of counts) await compare(count);
  } finally {
    await stopServices();
  }
  process.exit(0);
}

let best = null;
try {
  for (const count of counts) {
    const game = await run(count, 'game', 0);
    game.pass = game.p99 < 50 && game.late < 0.001 && game.seated === count * 4;
    if (opt['no-floor']) {
      print(game);
    } else {
      // The floor's players send as often as the game's did.
      const perPlayer = game.requestsPerSecond / (count * 4);
      const floor = await run(count, 'floor', perPlayer > 0 ? 1000 / perPlayer : 1500);
      print(game, (game.cpuPerTableMs / floor.cpuPerTableMs).toFixed(2));
      print(floor);
    }
    if (game.pass) best = game;
    else break;
  }
} finally {
  await stopServices();
}
console.log(best ? `largest passing count: ${best.count} tables (${best.count * 4} socket players)` : 'no count passed');
