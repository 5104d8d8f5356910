#!/usr/bin/env node
// The table steps alone on a store: bot tables in this process on the hand-driven clock (no sockets, no
// timers of the machine), the clock moved in small jumps so that each jump's steps are one group, as a busy
// loop's turn would be. Prints wall and CPU µs per step and, on Postgres, the statements and the trips to the
// database (batches) per step.
//
//   node server/bench/store_steps.js [--store sqlite|postgres] [--tables 50] [--steps 20000] [--src DIR]
//
// --src: the server/src folder of another build, to measure it the same way (old and new side by side).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { parseArgs } from 'node:util';
import { startPostgres } from '../test/postgres.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const { values: opt } = parseArgs({
  options: {
    store: { type: 'string', default: 'postgres' },
    tables: { type: 'string', default: '50' },
    steps: { type: 'string', default: '20000' },
    jump: { type: 'string', default: '100' }, // ms of table time per group
    src: { type: 'string', default: path.join(here, '..', 'src') },
  },
});
const src = path.resolve(opt.src);
const { createGameServer } = await import(pathToFileURL(path.join(src, 'server.js')));
const { loadConfig } = await import(pathToFileURL(path.join(src, 'config.js')));
const { manualClock } = await import(pathToFileURL(path.join(src, 'clock.js')));

const pg = opt.store === 'postgres' ? await startPostgres() : null;
const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'marigold-steps-'));
let server = null;
try {
  const config = loadConfig({ port: 0, dataDir }, { adminToken: 'store-steps-admin-token-0123456789', logLevel: 'warn', encrypt: false,
    ...(pg ? { store: pg.url } : {}) });
  const clock = manualClock();
  server = createGameServer(config, { clock, logSink: () => {} });
  await server.listen();
  const { store } = server;
  let steps = 0;
  const inGroup = store.inGroup;
  store.inGroup = (...args) => {
    steps++;
    return inGroup(...args);
  };
  server.admin.startBotTables(Number(opt.tables), 4, 0);
  const turn = () => new Promise((r) => setImmediate(r));
  // Warm-up: the tables fill and their first games start.
  for (let i = 0; i < 200; i++) {
    clock.advance(Number(opt.jump));
    await turn();
  }
  const target = Number(opt.steps);
  const trips0 = store.db.trips?.();
  steps = 0;
  const cpu0 = process.cpuUsage();
  const t0 = process.hrtime.bigint();
  let groups = 0;
  while (steps < target) {
    clock.advance(Number(opt.jump));
    await turn();
    groups++;
  }
  const wallUs = Number(process.hrtime.bigint() - t0) / 1e3;
  const cpu = process.cpuUsage(cpu0);
  const trips1 = store.db.trips?.();
  const per = (x) => (x / steps).toFixed(2);
  const line = {
    store: opt.store, src, steps, groups,
    wallUsPerStep: per(wallUs), cpuUsPerStep: per(cpu.user + cpu.system),
    ...(trips0 ? { statementsPerStep: per(trips1.statements - trips0.statements), tripsPerStep: per(trips1.batches - trips0.batches),
      tripsPerGroup: ((trips1.batches - trips0.batches) / groups).toFixed(2) } : {}),
  };
  console.log(JSON.stringify(line));
} finally {
  await server?.close();
  fs.rmSync(dataDir, { recursive: true, force: true });
  await pg?.stop();
}
process.exit(0);
