import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { loadConfig } from '../src/config.js';
import { createCipher } from '../src/cipher.js';
import { barrier, connectClient } from './harness.js';

const mainJs = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'src', 'main.js');

// The real entry point, so the flag itself is what switches the handlers on.
async function startMain(args) {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'marigold-bench-'));
  const child = spawn(process.execPath, [mainJs, '--port', '0', '--data-dir', dataDir, ...args],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  const port = await new Promise((resolve, reject) => {
    child.stdout.on('data', (d) => {
      stdout += d;
      const m = /^LISTENING (\d+)$/m.exec(stdout);
      if (m) resolve(Number(m[1]));
    });
    exited.then((code) => reject(new Error(`server exited ${code}: ${stderr}`)));
  });
  return {
    url: `http://127.0.0.1:${port}`,
    stderr: () => stderr,
    async stop() {
      child.kill('SIGTERM');
      const code = await exited;
      fs.rmSync(dataDir, { recursive: true, force: true });
      return code;
    },
  };
}

// Collects pushes until benchDone (or an error reply) arrives.
function collectStream(client, data) {
  return new Promise((resolve, reject) => {
    const pushes = [];
    const timer = setTimeout(() => reject(new Error(`stream stalled after ${pushes.length} pushes`)), 10000);
    const onRes = (msg) => {
      if (msg.en === 'benchPush') {
        pushes.push(msg.data);
        return;
      }
      if (msg.en !== 'benchDone' && msg.en !== 'benchStream') return;
      clearTimeout(timer);
      client.socket.off('res', onRes);
      resolve({ pushes, end: msg });
    };
    client.socket.on('res', onRes);
    client.send('benchStream', data);
  });
}

describe('with --bench', () => {
  let server;
  before(async () => { server = await startMain(['--bench']); });
  after(async () => { assert.equal(await server.stop(), 0, server.stderr()); });

  test('benchEcho answers with the same data, without a sign-in', async () => {
    const c = await connectClient(server.url);
    for (const data of [{}, { t: 1, text: 'héllo', nested: { list: [1, 'two', null], ok: true } }]) {
      const r = await c.request('benchEcho', data);
      assert.deepEqual(r, { en: 'benchEcho', data });
    }
    c.close();
  });

  test('benchStream pushes count messages in order, then benchDone', async () => {
    const c = await connectClient(server.url);
    const { pushes, end } = await collectStream(c, { count: 5000, size: 100 });
    assert.equal(pushes.length, 5000);
    assert.ok(pushes.every((p, k) => p.i === k && p.pad.length === 100), 'every push is numbered and padded');
    assert.deepEqual(end, { en: 'benchDone', data: { count: 5000 } });
    const empty = await collectStream(c, { count: 1, size: 0 });
    assert.deepEqual(empty.pushes, [{ i: 0, pad: '' }]);
    c.close();
  });

  test('a bad stream request gets an error reply and the connection keeps working', async () => {
    const c = await connectClient(server.url);
    const cases = [
      [{}, /"count" must be a whole number/],
      [{ count: 0, size: 10 }, /"count"/],
      [{ count: '10', size: 10 }, /"count"/],
      [{ count: 1.5, size: 10 }, /"count"/],
      [{ count: 2_000_000, size: 10 }, /"count"/],
      [{ count: 10 }, /"size" must be a whole number/],
      [{ count: 10, size: -1 }, /"size"/],
      [{ count: 10, size: 1 << 20 }, /"size"/],
    ];
    for (const [data, message] of cases) {
      const { pushes, end } = await collectStream(c, data);
      assert.equal(pushes.length, 0, JSON.stringify(data));
      assert.equal(end.en, 'benchStream');
      assert.equal(end.status, 'error');
      assert.match(end.message, message, JSON.stringify(data));
    }
    assert.equal((await c.request('benchEcho', { after: true })).data.after, true);
    c.close();
  });

  test('a client leaving mid-stream ends that stream; others are still served', async () => {
    const leaver = await connectClient(server.url);
    const first = new Promise((resolve) => leaver.socket.once('res', resolve));
    leaver.send('benchStream', { count: 1_000_000, size: 1000 });
    await first;
    leaver.close();
    const c = await connectClient(server.url);
    const r = await c.request('benchEcho', { still: 'here' });
    assert.deepEqual(r.data, { still: 'here' });
    const { pushes } = await collectStream(c, { count: 100, size: 10 });
    assert.equal(pushes.length, 100);
    c.close();
  });
});

test('with --bench and --encrypt the bench messages are wrapped like every other', async () => {
  const server = await startMain(['--bench', '--encrypt']);
  try {
    const { aes } = loadConfig({ dataDir: os.tmpdir() });
    const c = await connectClient(server.url, { cipher: createCipher(aes.key, aes.iv) });
    assert.deepEqual((await c.request('benchEcho', { n: 7 })).data, { n: 7 });
    c.close();
  } finally {
    await server.stop();
  }
});

test('without --bench the bench requests are unknown', async () => {
  const server = await startMain([]);
  try {
    const c = await connectClient(server.url);
    for (const [en, data] of [['benchEcho', { x: 1 }], ['benchStream', { count: 10, size: 10 }]]) {
      const r = await c.request(en, data);
      assert.equal(r.status, 'error');
      assert.equal(r.message, 'Unknown request.');
    }
    await barrier(c);
    assert.equal(c.inbox.length, 0, 'nothing was pushed');
    c.close();
  } finally {
    await server.stop();
  }
});
