#!/usr/bin/env node
// Load test: how many tables of four bots one server process runs with every
// turn on time. For each table count it starts a fresh server (a child process,
// default pace: bots think 1–2 s, real animation waits), opens the tables over
// the admin endpoint, lets them reach play, then measures for a window:
//   event-loop delay p99 and timers fired over 50 ms late (from the server),
//   CPU (utime + stime of the process) and resident memory (from /proc).
// A count passes when p99 < 50 ms and under 0.1 % of timers are late.
//
//   node server/bench/load.js [--counts 1000,2000,4000] [--warmup 20] [--window 30]
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const mainJs = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'src', 'main.js');
const token = 'load-bench-admin-token-0123456789';

function option(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i >= 0 ? process.argv[i + 1] : fallback;
}
const counts = option('counts', '1000,2000,4000,6000,8000').split(',').map(Number);
const warmupSeconds = Number(option('warmup', '20'));
const windowSeconds = Number(option('window', '30'));
const clockTicks = 100; // USER_HZ on Linux

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function start(dataDir) {
  const child = spawn(process.execPath, ['--expose-gc', mainJs, '--port', '0', '--data-dir', dataDir, '--log-level', 'warn'],
    { stdio: ['ignore', 'pipe', 'inherit'], env: { ...process.env, MARIGOLD_ADMIN_TOKEN: token } });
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

async function admin(port, method, what, body) {
  const r = await fetch(`http://127.0.0.1:${port}/admin/${what}`, {
    method,
    headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (r.status !== 200) throw new Error(`${method} /admin/${what}: ${r.status} ${await r.text()}`);
  return r.json();
}

function procStats(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  const cpuSeconds = (Number(fields[11]) + Number(fields[12])) / clockTicks;
  const rss = /VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
  return { cpuSeconds, rssMiB: Number(rss[1]) / 1024 };
}

async function measure(count) {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'marigold-load-'));
  const server = start(dataDir);
  try {
    const port = await server.port;
    await sleep(500);
    const idle = procStats(server.child.pid);
    const idleHeap = (await admin(port, 'GET', 'load?gc=1')).heapUsedMiB;
    for (let left = count; left > 0; left -= 500) await admin(port, 'POST', 'bot-tables', { count: Math.min(500, left), ms: 4, bv: 100 });
    await sleep(warmupSeconds * 1000);
    await admin(port, 'GET', 'load?reset=1');
    const a = procStats(server.child.pid);
    const t0 = process.hrtime.bigint();
    await sleep(windowSeconds * 1000);
    const load = await admin(port, 'GET', 'load');
    const b = procStats(server.child.pid);
    load.heapUsedMiB = (await admin(port, 'GET', 'load?gc=1')).heapUsedMiB;
    const wall = Number(process.hrtime.bigint() - t0) / 1e9;
    const cpu = (b.cpuSeconds - a.cpuSeconds) / wall;
    return {
      count,
      p99: load.eventLoop.p99,
      max: load.eventLoop.max,
      late: load.timers ? load.lateTimers / load.timers : 0,
      maxLateMs: load.maxLateMs,
      turnsPerSecond: load.turns / wall,
      games: load.gamesFinished,
      cpuPercent: cpu * 100,
      cpuPerTableMs: (cpu * 1000) / count,
      rssMiB: b.rssMiB,
      rssPerTableKiB: ((b.rssMiB - idle.rssMiB) * 1024) / count,
      idleRssMiB: idle.rssMiB,
      heapPerTableKiB: ((load.heapUsedMiB - idleHeap) * 1024) / count,
    };
  } finally {
    server.child.kill('SIGTERM');
    await new Promise((r) => server.child.once('exit', r));
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
}

const rows = [];
console.log(`tables of four bots, default pace; warm-up ${warmupSeconds} s, window ${windowSeconds} s; pass: loop p99 < 50 ms, < 0.1 % late timers`);
console.log('tables | loop p99 ms | loop max ms | late timers | turns/s | CPU % of a core | CPU ms/s per table | RSS MiB | RSS KiB per table | heap KiB per table | pass');
for (const count of counts) {
  const r = await measure(count);
  const pass = r.p99 < 50 && r.late < 0.001;
  rows.push({ ...r, pass });
  console.log([r.count, r.p99.toFixed(1), r.max.toFixed(1), `${(r.late * 100).toFixed(2)} %`, r.turnsPerSecond.toFixed(0),
    r.cpuPercent.toFixed(1), r.cpuPerTableMs.toFixed(3), r.rssMiB.toFixed(0), r.rssPerTableKiB.toFixed(0), r.heapPerTableKiB.toFixed(1), pass ? 'yes' : 'NO'].join(' | '));
  if (!pass) break;
}
const best = rows.filter((r) => r.pass).at(-1);
console.log(best ? `largest passing count: ${best.count} tables (${best.count * 4} bots)` : 'no count passed');
