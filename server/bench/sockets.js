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
  },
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
async function startPlayers(port, players, mode, intervalMs) {
  const list = [];
  for (let w = 0; w < workers; w++) {
    const share = Math.floor(players / workers) + (w < players % workers ? 1 : 0);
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
  return { list, seated };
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

async function run(count, mode, intervalMs, serverJs = mainJs) {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'marigold-sockets-'));
  const server = mode === 'game'
    ? startProcess([...(opt.profile ? ['--cpu-prof', '--cpu-prof-dir', opt.profile] : []), serverJs, '--port', '0', '--data-dir', dataDir, '--no-encrypt', '--log-level', 'warn',
      '--config', path.join(here, 'sockets-config.json')], { MARIGOLD_ADMIN_TOKEN: token })
    : startProcess([path.join(here, 'floor_server.js')]);
  let players = null;
  try {
    const port = await server.port;
    const loadUrl = mode === 'game' ? `http://127.0.0.1:${port}/admin/load` : `http://127.0.0.1:${port}/load`;
    players = await startPlayers(port, count * 4, mode, intervalMs);
    await sleep(warmupSeconds * 1000);
    await getJson(`${loadUrl}?reset=1`, mode === 'game');
    const s0 = await playerStats(players.list);
    const a = procCpu(server.child.pid);
    const t0 = process.hrtime.bigint();
    await sleep(windowSeconds * 1000);
    const load = await getJson(loadUrl, mode === 'game');
    const b = procCpu(server.child.pid);
    const wall = Number(process.hrtime.bigint() - t0) / 1e9;
    const s1 = await playerStats(players.list);
    const requests = s1.requests - s0.requests;
    const received = s1.received - s0.received;
    const cpu = (b.cpu - a.cpu) / wall;
    return {
      count, mode, seated: players.seated,
      p99: load.eventLoop.p99,
      late: load.timers ? load.lateTimers / load.timers : 0,
      requestsPerSecond: requests / wall,
      messagesPerRequest: requests ? received / requests : 0,
      errors: s1.errors,
      cpuPercent: cpu * 100,
      cpuPerTableMs: (cpu * 1000) / count,
      cpuPerRequestUs: requests ? (cpu * wall * 1e6) / requests : 0,
      rssMiB: b.rssMiB,
    };
  } finally {
    if (players) await stopPlayers(players.list);
    server.child.kill('SIGTERM');
    await new Promise((r) => server.child.once('exit', r));
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
}

console.log(`four-player tables, every seat a socket.io client in ${workers} worker processes; ` +
  `warm-up ${warmupSeconds} s, window ${windowSeconds} s; pass: loop p99 < 50 ms, < 0.1 % late timers`);
console.log('tables | server | seated | loop p99 ms | late timers | requests/s | msgs out/request | errors | ' +
  'CPU % of a core | CPU ms/s per table | CPU us/request | RSS MiB | pass | CPU / floor');
const print = (r, ratio) => console.log([r.count, r.mode, r.seated, r.p99.toFixed(1), `${(r.late * 100).toFixed(2)} %`,
  r.requestsPerSecond.toFixed(0), r.messagesPerRequest.toFixed(2), r.errors, r.cpuPercent.toFixed(1),
  r.cpuPerTableMs.toFixed(3), r.cpuPerRequestUs.toFixed(1), r.rssMiB.toFixed(0),
  r.mode.startsWith('game') ? (r.pass ? 'yes' : 'NO') : '', ratio ?? ''].join(' | '));
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

async function compare(count) {
  const results = new Map(servers.map(([label]) => [label, []]));
  const floors = [];
  for (let round = 0; round < rounds; round++) {
    let rate = 0;
    for (let k = 0; k < servers.length; k++) {
      const [label, js] = servers[(round + k) % servers.length];
      const r = await run(count, 'game', 0, js);
      r.mode = `game ${label}`;
      r.pass = r.p99 < 50 && r.late < 0.001 && r.seated === count * 4;
      results.get(label).push(r);
      rate += r.requestsPerSecond / servers.length;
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
    'requests/s | CPU % of a core | CPU us/request | / floor');
  for (const [label, rs] of results) {
    const us = median(rs.map((r) => r.cpuPerRequestUs));
    console.log([label, `${rs.filter((r) => r.pass).length} of ${rs.length}`, median(rs.map((r) => r.seated)),
      median(rs.map((r) => r.p99)).toFixed(1), `${(median(rs.map((r) => r.late)) * 100).toFixed(2)} %`,
      median(rs.map((r) => r.requestsPerSecond)).toFixed(0), median(rs.map((r) => r.cpuPercent)).toFixed(1),
      us.toFixed(1), floorUs ? (us / floorUs).toFixed(2) : ''].join(' | '));
  }
  if (floors.length) console.log(`floor | | | ${median(floors.map((f) => f.p99)).toFixed(1)} | | | ${median(floors.map((f) => f.cpuPercent)).toFixed(1)} | ${floorUs.toFixed(1)} |`);
}

if (servers.length > 1 || rounds > 1) {
  for (const count of counts) await compare(count);
  process.exit(0);
}

let best = null;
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
console.log(best ? `largest passing count: ${best.count} tables (${best.count * 4} socket players)` : 'no count passed');
