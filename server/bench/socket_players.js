// A worker process of server/bench/sockets.js: `--players N` socket.io
// clients on one port, each playing as the game client does.
//
// game mode: signs in as a new device ("userLogin"), joins a public table of
//   four at the lowest stake ("selectTableAndJoin"), rolls ("RC") when "UTS"
//   gives it the turn, moves ("MUK") the token the bots would move when its
//   "RD" comes, and comes back for the next game ("RJT") after "userWinner".
//   Like the bots it thinks 1-2 s before rolling and before moving.
//   `--ports A,B,...` instead of `--port`: player n connects to the
//   (n + offset)-th of them, round robin, as a load balancer without sticky
//   sessions would, so a table's four players mostly sit on different ports.
// floor mode: joins a room of four on a bare socket.io server
//   (server/bench/floor_server.js) and sends a "req" every `--interval` ms
//   on average, as a player's requests come in a game.
//
// Talks to its parent over IPC: {ready} once every player has joined a table
// (or a room), then {stats} when asked: requests sent, messages received.
import { createRequire } from 'node:module';
import { parseArgs } from 'node:util';

import { applyMove, chooseMove, resolveMove } from '../src/rules.js';

const require = createRequire(import.meta.url);
const { io } = require('socket.io-client');

const { values: opt } = parseArgs({
  options: {
    port: { type: 'string' },
    ports: { type: 'string' },
    offset: { type: 'string', default: '0' },
    players: { type: 'string', default: '100' },
    prefix: { type: 'string', default: 'w0' },
    mode: { type: 'string', default: 'game' },
    interval: { type: 'string', default: '1500' },
    ramp: { type: 'string', default: '2' }, // ms between connections
  },
});
const ports = (opt.ports ?? opt.port).split(',').map(Number);
const offset = Number(opt.offset);
const count = Number(opt.players);
const interval = Number(opt.interval);
const think = () => 1000 + Math.random() * 1000;

const stats = { requests: 0, received: 0, errors: 0, seated: 0, games: 0 };
const errorTexts = new Set();
const failed = (text) => {
  stats.errors++;
  if (errorTexts.size < 5) errorTexts.add(text);
};
const seatedAt = []; // [table id, port] of each player's first table
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function connect(n) {
  const port = ports[(n + offset) % ports.length];
  return io(`http://127.0.0.1:${port}`, { transports: ['websocket'], forceNew: true, reconnection: false, timeout: 20000 });
}

function gamePlayer(n) {
  const id = `bench-${opt.prefix}-${n}-${process.pid}`;
  const port = ports[(n + offset) % ports.length];
  const socket = connect(n);
  let seat = -1;
  let table = null;
  let userId = null;
  const tokens = {};
  const lastDice = {};
  const send = (en, data = {}) => {
    stats.requests++;
    socket.emit('req', { en, data });
  };
  socket.on('connect', () => send('userLogin', {
    ue: 'EN', userName: '', playerId: id, isFacebook: false, gameVersion: '1.0.0', fid: id, ult: 'login',
    det: 'android', DeviceId: id, SerialNumber: id,
  }));
  socket.on('connect_error', (e) => failed(`connect: ${e.message}`));
  socket.on('disconnect', (reason) => { if (!stopping) failed(`disconnect: ${reason}`); });
  socket.on('res', (msg) => {
    stats.received++;
    const { en, data = {} } = msg ?? {};
    if (msg?.status === 'error') {
      failed(`${en}: ${msg.message}`);
      return;
    }
    switch (en) {
      case 'userLogin':
        userId = data._id;
        send('selectTableAndJoin', { ms: 4, bv: 100, gameType: 'ludo', type: 'public' });
        break;
      case 'GT': {
        table = data._id;
        for (const s of data.pi ?? []) {
          if (s && s.si !== undefined) tokens[s.si] = [...(s.dvp ?? [-1, -1, -1, -1])];
          if (s && s._id === userId) seat = s.si;
        }
        if (!socket.seatedOnce) {
          socket.seatedOnce = true;
          stats.seated++;
          seatedAt.push([table, port]);
        }
        break;
      }
      case 'JT':
        if (data.si !== undefined) tokens[data.si] = [...(data.dvp ?? [-1, -1, -1, -1])];
        break;
      case 'UTS':
        tokens[data.nt] = [...(data.dvp ?? tokens[data.nt] ?? [-1, -1, -1, -1])];
        if (data.nt === seat) setTimeout(() => send('RC'), think());
        break;
      case 'RD':
        lastDice[data.si] = data.dv;
        if (data.si === seat && !data.auto) {
          const move = chooseMove(tokens, seat, data.dv);
          if (move) setTimeout(() => send('MUK', { kukari: move.token }), think());
        }
        break;
      case 'MUK': {
        const m = resolveMove(tokens, data.si, data.kukari, lastDice[data.si]);
        if (m) applyMove(tokens, data.si, m);
        break;
      }
      case 'userWinner':
        stats.games++;
        setTimeout(() => send('RJT', { tbid: table, _id: userId }), think());
        break;
      default:
        break;
    }
  });
  return socket;
}

function floorPlayer(n) {
  const socket = connect(n);
  socket.on('connect', () => {
    stats.requests++;
    socket.emit('req', { en: 'join', data: { n } });
  });
  socket.on('connect_error', (e) => failed(`connect: ${e.message}`));
  socket.on('res', (msg) => {
    stats.received++;
    if (msg?.en === 'joined') {
      stats.seated++;
      const tick = () => {
        stats.requests++;
        socket.emit('req', { en: 'play', data: { k: stats.requests } });
        setTimeout(tick, interval * (0.5 + Math.random()));
      };
      setTimeout(tick, interval * Math.random());
    }
  });
  return socket;
}

const sockets = [];
let stopping = false;
for (let n = 0; n < count; n++) {
  sockets.push(opt.mode === 'floor' ? floorPlayer(n) : gamePlayer(n));
  await sleep(Number(opt.ramp));
}
const started = Date.now();
while (stats.seated < count && Date.now() - started < 120000) await sleep(100);
process.send({ ready: stats.seated, of: count, errors: [...errorTexts], seatedAt });
process.on('message', (m) => {
  if (m === 'stats') process.send({ stats: { ...stats }, errors: [...errorTexts] });
  if (m === 'stop') {
    stopping = true;
    for (const s of sockets) s.close();
    process.exit(0);
  }
});
