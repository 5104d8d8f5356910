// Shared test fixtures: a server on a free loopback port in a fresh folder,
// and a Socket.IO client that collects every "res" it receives.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { io } from 'socket.io-client';
import { deepMerge, loadConfig } from '../src/config.js';
import { createGameServer } from '../src/server.js';
import { manualClock } from '../src/clock.js';
import { createCipher } from '../src/cipher.js';

export const adminToken = 'test-admin-token-0123456789';

// `npm run test:pg` runs every test against a Postgres of its own (run-pg.js), named by MARIGOLD_STORE;
// each data folder is a database there.
export const testStore = () => (process.env.MARIGOLD_STORE ? { store: process.env.MARIGOLD_STORE } : {});
export const onPostgres = Boolean(process.env.MARIGOLD_STORE);

// Tests sign in many profiles from one address and one connection; the tests of the limits set their own.
const roomy = { perAccount: 1e6, perConnection: 1e6, perAddress: 1e6 };
export const testLimits = { roomCodes: roomy, newProfiles: roomy, deviceSecrets: roomy };

// `dataDir`: reuse that folder (a restart of an earlier server); it is then left for the caller to remove.
// `secrets`: the device secrets of that earlier server's players.
export async function startServer(overrides = {}, { clock = manualClock(), dataDir: reuse, secrets = new Map() } = {}) {
  const dataDir = reuse ?? fs.mkdtempSync(path.join(os.tmpdir(), 'marigold-server-'));
  // Each turn commits at once unless a test sets commitEveryMs: its timer runs on the hand-driven clock.
  const config = loadConfig({ port: 0, dataDir }, deepMerge({ adminToken, logLevel: 'debug', limits: testLimits,
    commitEveryMs: 0, ...testStore() }, overrides));
  const logs = [];
  const server = createGameServer(config, { clock, logSink: (line) => logs.push(line) });
  const port = await server.listen();
  const url = `http://127.0.0.1:${port}`;
  const cipher = config.encrypt ? createCipher(config.aes.key, config.aes.iv) : null;
  const clients = [];
  // Device secrets issued by this server, so a test that signs in again on another connection is the same device.
  return {
    server, config, clock, logs, port, url, dataDir, cipher, secrets,
    async connect(options = {}) {
      const c = await connectClient(url, { cipher, secrets, ...options });
      clients.push(c);
      return c;
    },
    admin(method, action, body, token = adminToken) {
      return fetch(`${url}/admin/${action}`, {
        method,
        headers: { ...(token ? { Authorization: `Bearer ${token}` } : {}), 'Content-Type': 'application/json' },
        body: body === undefined ? undefined : typeof body === 'string' ? body : JSON.stringify(body),
      });
    },
    async close() {
      for (const c of clients) c.close();
      await server.close();
      if (!reuse) fs.rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

// `secrets` (playerId -> device secret) is filled from sign-in replies and added to later sign-ins that
// do not name a "deviceSecret" themselves.
export function connectClient(url, { cipher = null, wrap = true, secrets = new Map() } = {}) {
  const socket = io(url, { transports: ['websocket'], forceNew: true, reconnection: false, timeout: 5000 });
  const inbox = [];
  const all = []; // every message, also those next() took
  const waiters = [];
  const deliver = () => {
    for (let i = 0; i < waiters.length; i++) {
      const w = waiters[i];
      const at = inbox.findIndex(w.match);
      if (at >= 0) {
        waiters.splice(i--, 1);
        clearTimeout(w.timer);
        w.resolve(inbox.splice(at, 1)[0]);
      }
    }
  };
  socket.on('res', (arg) => {
    const msg = cipher ? JSON.parse(cipher.decrypt(arg.data)) : arg;
    if (msg.en === 'userLogin' && typeof msg.data?.deviceSecret === 'string') secrets.set(msg.data.playerId, msg.data.deviceSecret);
    inbox.push(msg);
    all.push(msg);
    deliver();
  });
  const client = {
    socket,
    inbox,
    all,
    seen: (en) => all.filter((m) => m.en === en),
    // Emits "req" exactly as given, for malformed-input tests.
    raw: (arg) => socket.emit('req', arg),
    send(en, data = {}) {
      if (en === 'userLogin' && data && !('deviceSecret' in data) && secrets.has(data.playerId)) {
        data = { ...data, deviceSecret: secrets.get(data.playerId) };
      }
      const msg = { en, data };
      socket.emit('req', cipher && wrap ? { data: cipher.encrypt(JSON.stringify(msg)) } : msg);
    },
    // Next received message with this event code (already received or still to come). Each statement on
    // Postgres is a trip to another thread and process: a busy machine needs longer there.
    next(en, ms = onPostgres ? 10000 : 3000) {
      return new Promise((resolve, reject) => {
        const w = { match: (m) => m.en === en, resolve, timer: null };
        w.timer = setTimeout(() => {
          waiters.splice(waiters.indexOf(w), 1);
          reject(new Error(`no "${en}" within ${ms} ms; inbox: ${JSON.stringify(inbox.map((m) => m.en))}`));
        }, ms);
        waiters.push(w);
        deliver();
      });
    },
    request(en, data = {}, ms) {
      client.send(en, data);
      return client.next(en, ms);
    },
    close: () => socket.close(),
  };
  return new Promise((resolve, reject) => {
    socket.once('connect', () => resolve(client));
    socket.once('connect_error', reject);
  });
}

export function deviceLogin(playerId, extra = {}) {
  return {
    ue: 'EN', userName: '', playerId, isFacebook: false, gameVersion: '1.0.0', fid: playerId, ult: 'login',
    det: 'android', DeviceId: playerId, SerialNumber: playerId, ...extra,
  };
}

// Signs in and drains the pushes that follow the reply.
export async function signIn(client, playerId, extra) {
  const reply = await client.request('userLogin', deviceLogin(playerId, extra));
  if (reply.status === 'Success') {
    await client.next('updateAdminMassage');
    await client.next('tableList');
  }
  return reply;
}

// A reply barrier. The server handles one connection's requests in order, so once the answer to this
// request is in, every earlier request of each client was handled, and whatever those requests or the
// timers before them sent to that client has arrived. Clients go one after the other, so a push that one
// client's request makes for the next client is in before the next one's answer. "levelRewards" always
// gets an answer, signed in or not.
export async function barrier(...clients) {
  for (const c of clients) await c.request('levelRewards');
}

// Closes the client and waits until the server has seen it go.
export async function disconnect(t, c) {
  const socket = t.server.io.sockets.sockets.get(c.socket.id);
  const gone = socket ? new Promise((resolve) => socket.once('disconnect', resolve)) : null;
  c.close();
  await gone;
}
