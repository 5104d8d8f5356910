// Hostile clients against the server process as `make play` starts it (with a faster time scale, so the
// run stays short), while two scripted players play a private game to its end beside them. Each abuser
// is one that a probe ran against the server: it must get no further than its allowance, and the game
// must not notice.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { io } from 'socket.io-client';
import { candidates } from '../src/rules.js';
import { deviceLogin } from './harness.js';

const main = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../src/main.js');
const timeScale = 0.05;

function startProcess(dataDir) {
  const child = spawn(process.execPath, [main, '--port', '0', '--data-dir', dataDir, '--time-scale', String(timeScale),
    '--log-level', 'warn'], { stdio: ['ignore', 'pipe', 'pipe'] });
  const tail = [];
  child.stderr.on('data', (b) => { tail.push(String(b)); if (tail.length > 50) tail.shift(); });
  return new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (b) => {
      out += b;
      const m = /LISTENING (\d+)/.exec(out);
      if (m) resolve({ child, tail, url: `http://127.0.0.1:${m[1]}` });
    });
    child.once('exit', (code) => reject(new Error(`the server exited with ${code}: ${tail.join('')}`)));
  });
}

// A bare client: every "res" to the listeners of its code; `ask` waits for the next one of a code.
function client(url) {
  const socket = io(url, { transports: ['websocket'], forceNew: true, reconnection: false });
  const listeners = new Map();
  socket.on('res', (msg) => { for (const fn of [...(listeners.get(msg.en) ?? [])]) fn(msg); });
  const c = {
    socket,
    on(en, fn) {
      if (!listeners.has(en)) listeners.set(en, new Set());
      listeners.get(en).add(fn);
      return () => listeners.get(en).delete(fn);
    },
    send: (en, data = {}) => socket.emit('req', { en, data }),
    next: (en, ms = 10000) => new Promise((resolve, reject) => {
      const timer = setTimeout(() => { off(); reject(new Error(`no "${en}"`)); }, ms);
      const off = c.on(en, (msg) => { clearTimeout(timer); off(); resolve(msg); });
    }),
    ask(en, data = {}, ms) {
      const reply = c.next(en, ms);
      c.send(en, data);
      return reply;
    },
    close: () => socket.close(),
  };
  return new Promise((resolve, reject) => {
    socket.once('connect', () => resolve(c));
    socket.once('connect_error', reject);
  });
}

async function signedIn(url, playerId, extra) {
  const c = await client(url);
  const r = await c.ask('userLogin', deviceLogin(playerId, extra));
  c.secret = r.data?.deviceSecret;
  c.reply = r;
  return c;
}

const privateTable = (ms) => ({ gameType: 'ludo', type: 'normal', modeType: 4, bv: 100, ms, kukariColor: 0 });

// Rolls on its turn and moves its first token that may move, until the game's result.
function play(c, playerId, gt = null) {
  const seatIn = (m) => m.data.pi.findIndex((s) => s.playerId === playerId);
  let seat = gt ? seatIn(gt) : -1;
  let mine = null;
  let dice = 0;
  c.on('GT', (m) => { seat = seatIn(m); });
  c.on('UTS', (m) => { if (m.data.nt === seat) { mine = m.data.dvp; c.send('RC'); } });
  c.on('RD', (m) => {
    if (m.data.si !== seat || m.data.auto) return;
    dice = m.data.dv;
    const [token] = candidates({ [seat]: mine }, seat, dice);
    if (token !== undefined) c.send('MUK', { kukari: token, wk: false });
  });
  c.on('MUK', (m) => { if (m.data.si === seat && mine) mine[m.data.kukari] = mine[m.data.kukari] < 0 ? 0 : mine[m.data.kukari] + dice; });
  const removed = [];
  c.on('leaveTable', (m) => { if (m.data.reason) removed.push(m.data.reason); });
  return c.next('userWinner', 50000).then((m) => ({ winner: m.data.pi[0]?.playerId, removed }));
}

test('abusers get no further than their allowances while a game beside them plays to its end', { timeout: 90000 }, async () => {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'marigold-abuse-'));
  const server = await startProcess(dataDir);
  const clients = [];
  const keep = (c) => { clients.push(c); return c; };
  let stop = false;
  try {
    const { url } = server;
    const started = Date.now();
    const a = keep(await signedIn(url, 'device-e2e-a'));
    const b = keep(await signedIn(url, 'device-e2e-b'));
    const host = keep(await signedIn(url, 'device-e2e-host'));
    const hostTable = host.next('GT');
    host.send('createPrivateTable', privateTable(4));
    const hostCode = (await hostTable).data.privateTableCode;

    // Guesses sent together on twelve connections: five are checked, none gets through. The right one goes
    // once the eleven wrong ones are answered: sent with them, it could arrive among the first five.
    const owner = keep(await signedIn(url, 'device-e2e-pw'));
    const form = { userName: 'e2e_pw', firstName: 'E', lastName: 'P', email: 'e2e@example.com', mobile: '9876543210',
      password: 'Right#Password1', fid: 'device-e2e-pw' };
    assert.equal((await owner.ask('userRegister', form)).status, 'Success');
    const guessers = await Promise.all(Array.from({ length: 12 }, () => client(url).then(keep)));
    const guessPassword = (g, i) => {
      const reply = g.next('changePassword');
      g.send('userLogin', deviceLogin('device-e2e-pw', { deviceSecret: owner.secret }));
      g.send('changePassword', { username: 'e2e_pw', password: i === 11 ? form.password : `guess-${i}`, newPassword: 'Taken#Over99' });
      return reply;
    };
    const answers = await Promise.all(guessers.slice(0, 11).map(guessPassword));
    answers.push(await guessPassword(guessers[11], 11));
    assert.equal(answers.filter((r) => r.message === 'Current password is incorrect.').length, 5);
    assert.equal(answers.some((r) => r.status === 'Success'), false);

    // Leave, join again and chat, twenty times: no more than one message per interval reaches the table.
    const talker = keep(await signedIn(url, 'device-e2e-talker'));
    let heard = 0;
    host.on('tableChat', () => { heard++; });
    const chatStart = Date.now();
    for (let i = 0; i < 20; i++) {
      await talker.ask('leaveTable');
      const seatedAgain = talker.next('GT');
      talker.send('joinPrivateTable', { privateTableCode: Number(hostCode) });
      await seatedAgain;
      talker.send('tableChat', { message: 'hello' });
    }
    await talker.ask('levelRewards');
    await host.ask('levelRewards');
    const intervals = (Date.now() - chatStart) / (2000 * timeScale);
    assert.ok(heard <= Math.ceil(intervals) + 1, `${heard} messages in ${intervals.toFixed(1)} intervals`);

    // The game: a private table of two.
    const created = a.next('GT');
    a.send('createPrivateTable', privateTable(2));
    const gtA = await created;
    const code = gtA.data.privateTableCode;
    const games = [play(a, 'device-e2e-a', gtA), play(b, 'device-e2e-b')];
    b.send('joinPrivateTable', { privateTableCode: Number(code) });

    // And beside it, until the game is over:
    const counts = { codesTried: 0, codesPaused: 0, codesFound: 0, profiles: 0, profilesRefused: 0, tables: 0,
      secretsChecked: 0, secretsPaused: 0 };
    // room codes one after another, 30 in flight;
    const searcher = keep(await signedIn(url, 'device-e2e-search'));
    const search = new Promise((resolve) => {
      let next = 100000;
      let inFlight = 0;
      const pump = () => {
        if (stop) {
          if (inFlight === 0) resolve();
          return;
        }
        for (; inFlight < 30; inFlight++) searcher.send('joinPrivateTable', { privateTableCode: next++ });
      };
      const answered = () => { inFlight--; pump(); };
      searcher.on('joinPrivateTable', (m) => {
        if (/Too many wrong room codes/.test(m.message)) counts.codesPaused++;
        else counts.codesTried++;
        answered();
      });
      searcher.on('GT', () => { counts.codesFound++; answered(); });
      searcher.on('error', answered);
      pump();
    });
    // new profiles, one connection, each opening a private table and leaving it behind;
    const maker = keep(await client(url));
    const make = (async () => {
      for (let i = 0; !stop; i++) {
        const r = await maker.ask('userLogin', deviceLogin(`device-e2e-new-${i}`));
        if (r.status !== 'Success') { counts.profilesRefused++; continue; }
        counts.profiles++;
        const gt = maker.next('GT', 2000).catch(() => null);
        maker.send('createPrivateTable', privateTable(4));
        if (await gt) counts.tables++;
      }
    })();
    // and device secrets guessed for a player who is playing.
    const thief = keep(await client(url));
    const guess = (async () => {
      while (!stop) {
        const r = await thief.ask('userLogin', deviceLogin('device-e2e-a', { deviceSecret: 'guessed' }));
        if (/Too many sign-in attempts/.test(r.message)) counts.secretsPaused++;
        else counts.secretsChecked++;
      }
    })();

    const results = await Promise.all(games);
    stop = true;
    await Promise.all([search, make, guess]);
    const seconds = (Date.now() - started) / 1000;
    console.log(`abuse run: ${seconds.toFixed(1)} s, ${JSON.stringify(counts)}`);

    assert.equal(results[0].winner, results[1].winner, 'both saw the same result');
    assert.ok(['device-e2e-a', 'device-e2e-b'].includes(results[0].winner));
    assert.deepEqual(results.flatMap((r) => r.removed), [], 'neither player was taken off the table');
    assert.equal(counts.codesFound, 0, 'no table found by trying codes');
    assert.ok(counts.codesPaused > 10 * counts.codesTried, `${counts.codesTried} codes tried, ${counts.codesPaused} refused unchecked`);
    assert.ok(counts.profiles <= 3, `${counts.profiles} new profiles on one connection`);
    assert.ok(counts.tables <= 3);
    assert.ok(counts.secretsPaused > counts.secretsChecked, `${counts.secretsChecked} secrets checked`);
    assert.ok(seconds < 60, `${seconds} s`);
  } finally {
    stop = true;
    for (const c of clients) c.close();
    server.child.kill('SIGTERM');
    await new Promise((resolve) => server.child.once('exit', resolve));
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
});
