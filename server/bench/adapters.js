#!/usr/bin/env node
// The socket.io adapters that could join several game server processes, side by side at the game's
// pattern: rooms of four whose members sit on different processes (three), each request answered by nine
// messages to its room. Redis and Postgres are started here on free loopback ports and stopped at the end.
//
// For each adapter, with the same clients: latency at a steady rate (each room one request every --every
// ms; from the request leaving the client to each member receiving the ninth message, the members on other
// processes apart), then throughput with one request in flight per room (the next when all four members have
// all nine), and the CPU the three processes spent per request.
//   node server/bench/adapters.js [--rooms 300] [--every 500] [--seconds 10] [--adapters none,redis,redis-streams,postgres]
import fs from 'node:fs';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { io as connect } from 'socket.io-client';
import { startPostgres } from '../test/postgres.js';
import { startRedis } from '../test/redis.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const { values: opt } = parseArgs({
  options: {
    rooms: { type: 'string', default: '300' },
    every: { type: 'string', default: '500' },
    seconds: { type: 'string', default: '10' },
    adapters: { type: 'string', default: 'none,redis,redis-streams,postgres' },
  },
});
const rooms = Number(opt.rooms);
const everyMs = Number(opt.every);
const seconds = Number(opt.seconds);
const processes = 3;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const clockTicks = 100;

function cpuOf(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(f[11]) + Number(f[12])) / clockTicks;
}

function startNode(adapter, env) {
  const child = spawn(process.execPath, [path.join(here, 'adapter_node.js'), '--adapter', adapter],
    { stdio: ['ignore', 'pipe', 'inherit'], env: { ...process.env, ...env } });
  const port = new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = /LISTENING (\d+)/.exec(out);
      if (m) resolve(Number(m[1]));
    });
    child.once('exit', (code) => reject(new Error(`adapter node exited ${code}`)));
  });
  return { child, port };
}

const pct = (sorted, p) => (sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor((sorted.length * p) / 100))] : NaN);

async function measure(adapter, env) {
  // "none" is the floor: one process, every member on it.
  const count = adapter === 'none' ? 1 : processes;
  const nodes = Array.from({ length: count }, () => startNode(adapter, env));
  const ports = await Promise.all(nodes.map((n) => n.port));
  const room = [];
  const sockets = [];
  try {
    for (let r = 0; r < rooms; r++) {
      const members = [];
      for (let m = 0; m < 4; m++) {
        const at = (r + m) % count; // the four members spread over the processes
        const s = connect(`http://127.0.0.1:${ports[at]}`, { transports: ['websocket'], forceNew: true, reconnection: false,
          query: { room: `r${r}` } });
        sockets.push(s);
        members.push({ socket: s, remote: at !== r % count });
      }
      room.push({ members, seq: 0, sentAt: 0, got: 0, done: null });
    }
    await Promise.all(sockets.map((s) => new Promise((resolve, reject) => {
      if (s.connected) resolve();
      s.once('connect', resolve);
      s.once('connect_error', reject);
    })));

    const latency = { all: [], remote: [] };
    let recording = false;
    for (const rm of room) {
      for (const member of rm.members) {
        member.socket.on('res', (m) => {
          if (m.seq !== rm.seq) return;
          if (m.k === 8 && recording) {
            const ms = performance.now() - rm.sentAt;
            latency.all.push(ms);
            if (member.remote) latency.remote.push(ms);
          }
          if (++rm.got === 36 && rm.done) rm.done();
        });
      }
    }
    // Resolves true once all four members have all nine, false when some never came within 3 s (lost).
    let lost = 0;
    const request = (rm) => new Promise((resolve) => {
      rm.seq++;
      rm.got = 0;
      const timer = setTimeout(() => {
        rm.done = null;
        lost++;
        resolve(false);
      }, 3000);
      rm.done = () => {
        clearTimeout(timer);
        resolve(true);
      };
      rm.sentAt = performance.now();
      rm.members[0].socket.emit('req', { seq: rm.seq });
    });

    // Every room once: the subscriptions are in place.
    await sleep(500);
    await Promise.all(room.map(request));
    lost = 0;

    // Steady rate.
    recording = true;
    const end = Date.now() + seconds * 1000;
    await Promise.all(room.map(async (rm, i) => {
      await sleep((i * everyMs) / rooms);
      while (Date.now() < end) {
        const t0 = Date.now();
        await request(rm);
        await sleep(Math.max(0, everyMs - (Date.now() - t0)));
      }
    }));
    recording = false;
    const lostSteady = lost;

    // Saturation: one request in flight per room.
    const cpu0 = nodes.map((n) => cpuOf(n.child.pid));
    const t0 = performance.now();
    const stop = Date.now() + seconds * 1000;
    let done = 0;
    await Promise.all(room.map(async (rm) => {
      while (Date.now() < stop) {
        if (await request(rm)) done++;
      }
    }));
    const wall = (performance.now() - t0) / 1000;
    const cpu = nodes.reduce((a, n, i) => a + cpuOf(n.child.pid) - cpu0[i], 0);
    latency.all.sort((a, b) => a - b);
    latency.remote.sort((a, b) => a - b);
    return {
      adapter, processes: count,
      p50: pct(latency.all, 50), p99: pct(latency.all, 99), remoteP50: pct(latency.remote, 50), remoteP99: pct(latency.remote, 99),
      steadyRequests: latency.all.length / 4 / seconds,
      throughput: done / wall, lostSteady, lostSaturated: lost - lostSteady, cpuPerRequestUs: (cpu * 1e6) / done, cpuPercent: (cpu / wall) * 100,
    };
  } finally {
    for (const s of sockets) s.close();
    for (const n of nodes) n.child.kill('SIGTERM');
    await Promise.all(nodes.map((n) => (n.child.exitCode !== null ? null : new Promise((r) => n.child.once('exit', r)))));
  }
}

const wanted = opt.adapters.split(',');
const redis = wanted.some((a) => a.startsWith('redis')) ? await startRedis() : null;
const pg = wanted.includes('postgres') ? await startPostgres() : null;
try {
  if (pg) {
    // The Postgres adapter's table for packets too large to notify; made once here, not by three processes at once.
    const pgLib = (await import('pg')).default;
    const c = new pgLib.Client({ connectionString: `${pg.url}postgres` });
    await c.connect();
    await c.query(`CREATE TABLE IF NOT EXISTS socket_io_attachments (id bigserial UNIQUE, created_at timestamptz DEFAULT NOW(),
      payload bytea)`);
    await c.end();
  }
  const env = { MARIGOLD_BENCH_REDIS: redis?.url ?? '', MARIGOLD_BENCH_PG: pg ? `${pg.url}postgres` : '' };
  console.log(`${rooms} rooms of 4 over ${processes} processes, 9 messages out per request; steady: a request per room ` +
    `every ${everyMs} ms for ${seconds} s; then one request in flight per room for ${seconds} s`);
  console.log('adapter | processes | steady req/s | last message p50 ms | p99 ms | other process p50 ms | p99 ms | ' +
    'saturated req/s | deliveries/s | server CPU us/request | server CPU % | requests lost (steady, saturated)');
  for (const a of wanted) {
    const r = await measure(a, env);
    console.log([r.adapter, r.processes, r.steadyRequests.toFixed(0), r.p50.toFixed(2), r.p99.toFixed(2),
      r.remoteP50.toFixed(2), r.remoteP99.toFixed(2), r.throughput.toFixed(0), (r.throughput * 36).toFixed(0),
      r.cpuPerRequestUs.toFixed(0), r.cpuPercent.toFixed(0), `${r.lostSteady}, ${r.lostSaturated}`].join(' | '));
  }
} finally {
  await redis?.stop();
  await pg?.stop();
}
process.exit(0);
