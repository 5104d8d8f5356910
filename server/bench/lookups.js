#!/usr/bin/env node
// What the table requests cost as private tables pile up: for each count, a fresh server (in this
// process, no sockets) with that many waiting private tables, one player each, then the time per
// request of a player looking up a wrong room code, joining one by its code and leaving, opening a
// private table and leaving it, and finding the table a player sits at. A cost that grows with the
// count is a scan somewhere.
//
//   node server/bench/lookups.js [--counts 1000,40000] [--ops 2000]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { loadConfig } from '../src/config.js';
import { createGameServer } from '../src/server.js';
import { manualClock } from '../src/clock.js';

function option(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i >= 0 ? process.argv[i + 1] : fallback;
}
const counts = option('counts', '1000,40000').split(',').map(Number);
const ops = Number(option('ops', '2000'));

function perOp(fn) {
  const start = process.hrtime.bigint();
  for (let i = 0; i < ops; i++) fn(i);
  return Number(process.hrtime.bigint() - start) / 1e3 / ops;
}

async function measure(count) {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'marigold-lookups-'));
  const config = loadConfig({ port: 0, dataDir }, { adminToken: 'lookups-bench-token-0123456789', logLevel: 'error' });
  const server = createGameServer(config, { clock: manualClock() });
  const { store, tables } = server.app;
  try {
    const user = (id) => store.createUser({ playerId: id, isFacebook: false, userName: '', firstName: '', lastName: '',
      chips: 1e9, diamonds: 0, deviceId: id, now: 0 });
    const built = process.hrtime.bigint();
    const codes = [];
    for (let i = 0; i < count; i++) {
      const u = user(`bench-host-${i}`);
      tables.createPrivate(u, 4, 100, 0, 4);
      codes.push(tables.tableOf(u.id).code);
    }
    const buildMs = Number(process.hrtime.bigint() - built) / 1e6;
    const players = Array.from({ length: ops }, (_, i) => user(`bench-player-${i}`));
    const taken = new Set(codes);
    let miss = 100000;
    const nextMiss = () => { while (taken.has(String(miss))) miss++; return String(miss++); };
    const row = {
      tables: count,
      'build ms': Math.round(buildMs),
      'wrong code µs': perOp((i) => tables.joinPrivate(players[i], nextMiss())),
      'join by code + leave µs': perOp((i) => {
        tables.joinPrivate(players[i], codes[i % codes.length]);
        tables.leave(players[i], 'leaveTable');
      }),
      'open private + leave µs': perOp((i) => {
        tables.createPrivate(players[i], 2, 100, 0, 4);
        tables.leave(players[i], 'leaveTable');
      }),
      'table of a player µs': perOp((i) => tables.tableOf(i + 1)),
      'heap MiB': Math.round(process.memoryUsage().heapUsed / 1048576),
    };
    for (const k of Object.keys(row)) if (k.endsWith('µs')) row[k] = Math.round(row[k] * 100) / 100;
    return row;
  } finally {
    await server.close();
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
}

const rows = [];
for (const count of counts) rows.push(await measure(count));
console.table(rows);
