#!/usr/bin/env node
// `npm run test:pg`: every server test once more, with the Postgres store. One Postgres for the run
// (postgres.js), each server's data folder a database of its own there; stopped at the end.
import fs from 'node:fs';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { startPostgres } from './postgres.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const files = process.argv.slice(2).length > 0 ? process.argv.slice(2)
  : fs.readdirSync(here).filter((f) => f.endsWith('.test.js')).sort().map((f) => path.join('test', f));

const pg = await startPostgres();
let code = 1;
try {
  // Two files at a time: each statement waits on Postgres, and a busy machine stretches every wait.
  const child = spawn(process.execPath, ['--test', '--test-concurrency=2', ...files], {
    cwd: path.join(here, '..'), stdio: 'inherit', env: { ...process.env, MARIGOLD_STORE: pg.url },
  });
  const stop = () => child.kill('SIGINT');
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
  code = await new Promise((resolve) => child.once('exit', (c, signal) => resolve(c ?? (signal ? 1 : 0))));
} finally {
  await pg.stop();
}
process.exit(code);
