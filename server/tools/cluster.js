#!/usr/bin/env node
// `make cluster`: three game server processes sharing one Postgres and one Redis (config cluster), all on
// 127.0.0.1, for trying the cluster out. Postgres and Redis are started here (server/test/postgres.js,
// redis.js) and stopped with it; the data lives in a temporary folder and goes with them.
//   node server/tools/cluster.js [--ports 3211,3212,3213] [--lease-seconds 3]
// Ctrl-C stops everything. A process that dies is not restarted: its tables move to the others.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { startPostgres } from '../test/postgres.js';
import { startRedis } from '../test/redis.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const mainJs = path.join(here, '..', 'src', 'main.js');
const { values: opt } = parseArgs({
  options: { ports: { type: 'string', default: '3211,3212,3213' }, 'lease-seconds': { type: 'string', default: '3' } },
});
const ports = opt.ports.split(',').map((p) => {
  if (!/^\d{1,5}$/.test(p) || Number(p) > 65535) throw new Error(`--ports wants numbers, got "${p}"`);
  return Number(p);
});
const leaseSeconds = Number(opt['lease-seconds']);
if (!(leaseSeconds >= 0.05 && leaseSeconds <= 600)) throw new Error('--lease-seconds wants 0.05..600');

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'marigold-cluster-'));
const configFile = path.join(dir, 'cluster.json');
fs.writeFileSync(configFile, JSON.stringify({ cluster: { enabled: true, leaseSeconds } }));
// Ctrl-C reaches the processes and this tool, not the database and Redis: they stop after the processes.
const pg = await startPostgres({ detached: true });
const redis = await startRedis({ detached: true });
// One database for all three: the address names it.
const env = { ...process.env, MARIGOLD_STORE: `${pg.url}marigold`, MARIGOLD_REDIS: redis.url };
{
  const pgLib = (await import('pg')).default;
  const c = new pgLib.Client({ connectionString: `${pg.url}postgres` });
  await c.connect();
  await c.query('CREATE DATABASE marigold');
  await c.end();
}

// One data folder for all: the processes must share its keys (the KYC and dice sealing keys, the admin
// token), which the first one makes; the others start once it listens.
const dataDir = path.join(dir, 'data');
const children = [];
let stopping = false;
async function stop() {
  if (stopping) return;
  stopping = true;
  await Promise.all(children.map((c) => (c.exitCode !== null || c.signalCode !== null ? null
    : new Promise((resolve) => { c.once('exit', resolve); c.kill('SIGTERM'); }))));
  await redis.stop();
  await pg.stop();
  fs.rmSync(dir, { recursive: true, force: true });
  process.exit(0);
}
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
function startNode(port, i) {
  const child = spawn(process.execPath, [mainJs, '--port', String(port), '--data-dir', dataDir, '--config', configFile],
    { stdio: ['ignore', 'pipe', 'inherit'], env });
  children.push(child);
  const listening = new Promise((resolve) => {
    child.stdout.on('data', (d) => {
      const m = /LISTENING (\d+)/.exec(String(d));
      if (m) {
        console.log(`node ${i + 1}: http://127.0.0.1:${m[1]}/`);
        resolve();
      }
    });
    child.on('exit', resolve);
  });
  child.on('exit', (code, signal) => { if (!stopping) console.log(`node ${i + 1} exited (${signal ?? code}); its tables move to the others`); });
  return listening;
}
await startNode(ports[0], 0);
await Promise.all(ports.slice(1).map((port, i) => startNode(port, i + 1)));
console.log(`admin token in ${path.join(dataDir, 'admin-token')}`);

console.log('Postgres and Redis on 127.0.0.1 (free ports); Ctrl-C stops the cluster.');
