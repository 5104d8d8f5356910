import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { ConfigError, loadConfig, parseArgs } from '../src/config.js';
import { createCipher } from '../src/cipher.js';
import { connectClient, onPostgres, signIn } from './harness.js';

const mainJs = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'src', 'main.js');

function run(args, env = {}) {
  const child = spawn(process.execPath, [mainJs, ...args], { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (d) => { stdout += d; });
  child.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal, stdout, stderr })));
  const listening = new Promise((resolve, reject) => {
    child.stdout.on('data', () => {
      const m = /^LISTENING (\d+)$/m.exec(stdout);
      if (m) resolve(Number(m[1]));
    });
    exited.then((r) => reject(new Error(`exited ${r.code}: ${r.stderr}`)));
  });
  listening.catch(() => {}); // runs that are meant to fail only wait for the exit
  return { child, listening, exited };
}

const adminJs = path.join(path.dirname(mainJs), 'admin.js');

function runAdmin(args) {
  const child = spawn(process.execPath, [adminJs, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (d) => { stdout += d; });
  child.stderr.on('data', (d) => { stderr += d; });
  return new Promise((resolve) => child.on('exit', (code) => resolve({ code, stdout, stderr })));
}

const tempDir = () => fs.mkdtempSync(path.join(os.tmpdir(), 'marigold-cli-'));

test('main.js with --port 0 prints LISTENING, serves, keeps its data and stops on SIGTERM', async () => {
  const dataDir = tempDir();
  try {
    const server = run(['--port', '0', '--data-dir', dataDir]);
    const port = await server.listening;
    assert.equal(server.child.stdout.readableLength, 0);
    const secrets = new Map();
    const c = await connectClient(`http://127.0.0.1:${port}`, { secrets });
    const first = await signIn(c, 'device-cli');
    assert.equal(first.status, 'Success');
    c.close();
    assert.equal(await (await fetch(`http://127.0.0.1:${port}/ping`)).text(), 'ok');

    // The generated admin token lives in the data folder, readable by its owner only.
    const tokenFile = path.join(dataDir, 'admin-token');
    assert.equal(fs.statSync(tokenFile).mode & 0o077, 0);
    const token = fs.readFileSync(tokenFile, 'utf8').trim();
    const status = await fetch(`http://127.0.0.1:${port}/admin/status`, { headers: { Authorization: `Bearer ${token}` } });
    assert.equal(status.status, 200);
    // The operator's tool finds the token the same way.
    const tool = await runAdmin(['--port', String(port), '--data-dir', dataDir, 'maintenance', 'on', 'Back', 'soon']);
    assert.equal(tool.code, 0, tool.stderr);
    assert.deepEqual(JSON.parse(tool.stdout).maintenance, { on: true, message: 'Back soon' });
    const usage = await runAdmin(['--port', String(port), '--data-dir', dataDir, 'maintenance', 'sideways']);
    assert.equal(usage.code, 2);
    const pending = await runAdmin(['--port', String(port), '--data-dir', dataDir, 'withdrawals']);
    assert.deepEqual(JSON.parse(pending.stdout), { pending: [] });
    const unknown = await runAdmin(['--port', String(port), '--data-dir', dataDir, 'withdrawal', 'approve', '7']);
    assert.deepEqual([unknown.code, JSON.parse(unknown.stdout)], [1, { error: 'no such withdrawal' }]);
    assert.equal((await runAdmin(['--port', String(port), '--data-dir', dataDir, 'withdrawal', 'approve', 'x'])).code, 2);
    const table = await runAdmin(['--port', String(port), '--data-dir', dataDir, 'table', 'nosuchtable']);
    assert.deepEqual([table.code, JSON.parse(table.stdout)], [1, { error: 'no such table' }]);
    assert.equal((await runAdmin(['--port', String(port), '--data-dir', dataDir, 'table', '../status'])).code, 2);

    server.child.kill('SIGTERM');
    const end = await server.exited;
    assert.equal(end.code, 0, end.stderr);
    assert.equal(end.stdout, `LISTENING ${port}\n`, 'stdout carries only the LISTENING line');
    assert.equal(end.stderr.includes(token), false, 'the admin token is not logged');
    // With the Postgres store the data is in its database, and the folder keeps only the token.
    assert.equal(fs.existsSync(path.join(dataDir, 'marigold.sqlite')), !onPostgres);

    // Same folder, new process, wrapper on: the profile is still there.
    const again = run(['--port', '0', '--data-dir', dataDir, '--encrypt']);
    const port2 = await again.listening;
    const defaults = loadConfig({ dataDir });
    const probe = await connectClient(`http://127.0.0.1:${port2}`, { cipher: createCipher(defaults.aes.key, defaults.aes.iv), secrets });
    const back = await signIn(probe, 'device-cli');
    assert.equal(back.data.chips, defaults.startingBalances.chips);
    assert.equal(back.data.userId, first.data.userId, 'the profile survived the restart');
    probe.close();
    again.child.kill('SIGTERM');
    await again.exited;
  } finally {
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
});

test('bad flags and bad configuration stop the server with a clear line', async () => {
  const dir = tempDir();
  try {
    const badJson = path.join(dir, 'broken.json');
    fs.writeFileSync(badJson, '{ "port": ');
    const badValue = path.join(dir, 'bad.json');
    fs.writeFileSync(badValue, JSON.stringify({ encrypt: true, aes: { key: 'too short', iv: 'x' } }));
    const cases = [
      [['--port', 'abc'], /--port wants a number/],
      [['--time-scale', 'fast'], /--time-scale wants a number/],
      [['--frobnicate'], /unknown option/],
      [['--config', badJson], /not valid JSON/],
      [['--config', path.join(dir, 'missing.json')], /cannot read/],
      [['--config', badValue, '--data-dir', dir], /aes.key must be 16, 24 or 32/],
    ];
    for (const [args, message] of cases) {
      const r = await run(args).exited;
      assert.equal(r.code, 2, args.join(' '));
      assert.match(r.stderr, message);
    }
    const short = await run(['--port', '0', '--data-dir', dir], { MARIGOLD_ADMIN_TOKEN: 'short' }).exited;
    assert.equal(short.code, 2);
    assert.match(short.stderr, /adminToken/);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('several --config files merge in order, each over the ones before', () => {
  const dir = tempDir();
  try {
    const first = path.join(dir, 'first.json');
    const second = path.join(dir, 'second.json');
    fs.writeFileSync(first, JSON.stringify({ startingBalances: { chips: 7, diamonds: 3 }, ads: { placements: { video: { fillRate: 0 } } } }));
    fs.writeFileSync(second, JSON.stringify({ startingBalances: { chips: 9 } }));
    const cfg = loadConfig(parseArgs(['--config', first, '--config', second]));
    assert.deepEqual([cfg.startingBalances.chips, cfg.startingBalances.diamonds, cfg.ads.placements.video.fillRate], [9, 3, 0]);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('configuration: flags win over files, files over defaults, and values are checked', () => {
  const flags = parseArgs(['--port', '4000', '--data-dir', '/tmp/x', '--stop-games', '--maintenance', '--encrypt', '--time-scale', '0.05']);
  const cfg = loadConfig(flags, { startingBalances: { chips: 7 } });
  assert.equal(cfg.port, 4000);
  assert.equal(cfg.dataDir, '/tmp/x');
  assert.equal(cfg.games.stopped, true);
  assert.equal(cfg.maintenance.on, true);
  assert.equal(cfg.encrypt, true);
  assert.equal(cfg.tables.timeScale, 0.05);
  assert.equal(cfg.tables.userTurnTimer, 15);
  assert.equal(cfg.startingBalances.chips, 7);
  assert.equal(cfg.startingBalances.diamonds, 50, 'a partial override keeps the other defaults');
  assert.deepEqual(parseArgs(['--port=4000', '--encrypt', '--no-encrypt', '-h']), { port: 4000, encrypt: false, help: true },
    'the inline form, the last switch wins');
  for (const [args, message] of [
    [['--data-dir'], /--data-dir needs a value/],
    [['stray'], /unknown option "stray"/],
    [['--bench=yes'], /--bench takes no value/],
  ]) assert.throws(() => parseArgs(args), message, args.join(' '));

  const bad = [
    { port: 70000 },
    { startingBalances: { chips: -1 } },
    { tableOffers: [{ _id: 'a', ms: 5, tblBootedAmount: 10 }] },
    { tableOffers: [{ _id: 'a', ms: 2, tblBootedAmount: 10 }, { _id: 'a', ms: 3, tblBootedAmount: 10 }] },
    { exchangeOffers: [{ _id: 'x', name: 'n', chips: 10, diamonds: 0 }] },
    { levels: [] },
    { dailyReward: { chips: 1, intervalSeconds: 0 } },
    { updateUrl: 'file:///etc/passwd' },
    { facebook: { testUsers: [{ id: 'abc', name: 'x' }] } },
    { tables: { timeScale: 0 } },
    { tables: { userTurnTimer: 0 } },
    { tables: { botRollSeconds: [2, 1] } },
    { tables: { payout: { 2: [90, 10] } } },
    { tables: { payout: { 4: [60, 30, 20] } } },
    ...[
      { start: '2030-01-01T00:00:00Z', end: '2029-01-01T00:00:00Z' },
      { start: '2026-01-01 00:00' },
      { gifts: [{ level: 2, chips: 10 }] },
      { gifts: [{ level: 1 }] },
      { gifts: [] },
      { attempts: 0 },
      { seats: 5 },
      { event_id: '../cup' },
    ].map((change) => ({ events: [{ ...loadConfig({ dataDir: '/tmp/x' }).events[0], ...change }] })),
    { events: [loadConfig({ dataDir: '/tmp/x' }).events[0], loadConfig({ dataDir: '/tmp/x' }).events[0]] },
    { withdrawal: { maxPerRequest: 0, maxPerDay: 10 } },
    { withdrawal: { maxPerRequest: 100, maxPerDay: 50 } },
    { depositPageUrl: 'http://elsewhere.example/pay' },
    { depositPageUrl: '/admin' },
    { deposit: { minAmount: 100, maxAmount: 10, formMinutes: 30 } },
  ];
  for (const over of bad) assert.throws(() => loadConfig({ dataDir: '/tmp/x' }, over), ConfigError, JSON.stringify(over));
});
