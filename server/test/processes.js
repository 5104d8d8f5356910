// The server as a child process, as an operator starts it: for tests that kill it (SIGKILL) or run several.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { adminToken } from './harness.js';

const mainJs = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'src', 'main.js');

// `port` resolves with the port the server listens on, `exited` when the process ends.
export function spawnServer(dataDir, configFile, env = {}) {
  const child = spawn(process.execPath, [mainJs, '--port', '0', '--data-dir', dataDir, '--config', configFile],
    { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, ...env } });
  let out = '';
  let err = '';
  child.stderr.on('data', (d) => { err += d; });
  const port = new Promise((resolve, reject) => {
    child.stdout.on('data', (d) => {
      out += d;
      const m = /LISTENING (\d+)/.exec(out);
      if (m) resolve(Number(m[1]));
    });
    child.on('exit', (code) => reject(new Error(`server exited ${code}: ${err}`)));
  });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  return { child, port, exited, stderr: () => err };
}

// An admin request to the process on `port`: GET, or POST with `body`.
export async function adminRequest(port, what, body) {
  const r = await fetch(`http://127.0.0.1:${port}/admin/${what}`, {
    method: body ? 'POST' : 'GET',
    headers: { Authorization: `Bearer ${adminToken}`, 'Content-Type': 'application/json' },
    body: body ? JSON.stringify(body) : undefined,
  });
  assert.equal(r.status, 200, what);
  return r.json();
}

// Polls the process's admin view `what` until `ok` holds, failing with `label` and the last view after
// `withinMs`: the processes' own timers decide when, not the test.
export async function untilAdmin(port, what, ok, withinMs, label) {
  const end = Date.now() + withinMs;
  for (;;) {
    const v = await adminRequest(port, what);
    if (ok(v)) return v;
    if (Date.now() > end) assert.fail(`${label}: still ${JSON.stringify(v).slice(0, 400)}`);
    await new Promise((r) => setTimeout(r, 10));
  }
}
