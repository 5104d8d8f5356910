// The game server: one HTTP server on loopback carrying Socket.IO and the
// small HTTP pages. createGameServer() is what main.js and the tests start.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import crypto from 'node:crypto';
import { monitorEventLoopDelay } from 'node:perf_hooks';
import { Server as SocketIoServer } from 'socket.io';

import { createCipher } from './cipher.js';
import { systemClock } from './clock.js';
import { RequestError, decodeRequest, encodeMessage, failure, reply } from './envelope.js';
import { createFacebook } from './facebook.js';
import { createHttpHandler } from './http.js';
import { createLogger, quote } from './log.js';
import { openStore } from './store.js';
import { createClusterNode } from './cluster/node.js';
import { joinRedisAdapter, playerRoom } from './cluster/adapter.js';
import { createClusterPresence } from './cluster/presence.js';
import { createTableRouting, seatedRequests } from './cluster/routing.js';
import * as account from './handlers/account.js';
import * as lobby from './handlers/lobby.js';
import * as table from './handlers/table.js';
import * as social from './handlers/social.js';
import { createPresence } from './presence.js';
import { createPushService } from './push/service.js';
import { createPushRoutes } from './push/http.js';
import * as events from './handlers/events.js';
import * as wallet from './handlers/wallet.js';
import { createWallet } from './money/wallet.js';
import { createDepositPage } from './money/deposit.js';
import { createEvents } from './events/progress.js';
import { createTables } from './tables.js';
import { createAdService } from './ads/service.js';
import { createAdRoutes } from './ads/routes.js';
import { createLimits } from './limits.js';
import { benchHandlers } from './bench.js';
import { knownRequests, validateRequest } from './validate.js';

export const maintenanceText = 'Server is in maintenance. Try again after sometime.';

// en -> [handler, needs a signed-in player: true (their row, read fresh), 'who' (only who they are), false]
const handlers = {
  userLogin: [account.userLogin, false],
  userRegister: [account.userRegister, false],
  changePassword: [account.changePassword, true],
  appLogout: [account.appLogout, false],
  levelRewards: [lobby.levelRewards, true],
  diamondPurchaseChipsStore: [lobby.diamondPurchaseChipsStore, true],
  diamondsPurchaseChips: [lobby.diamondsPurchaseChips, true],
  tableList: [lobby.tableList, true],
  dailyRewards: [lobby.dailyRewards, true],
  videoSeenRewards: [lobby.videoSeenRewards, true],
  viewFriends: [lobby.viewFriends, true],
  viewProfile: [lobby.viewProfile, true],
  updateAvatar: [lobby.updateAvatar, true],
  addFriend: [social.addFriend, true],
  addFriendResponse: [social.addFriendResponse, true],
  removeFriend: [social.removeFriend, true],
  inviteFriend: [social.inviteFriend, true],
  inviteFriendDecline: [social.inviteFriendDecline, true],
  selectTableAndJoin: [table.selectTableAndJoin, true],
  createPrivateTable: [table.createPrivateTable, true],
  joinPrivateTable: [table.joinPrivateTable, true],
  RJT: [table.rejoinTable, true],
  leaveTable: [table.leaveTable, 'who'],
  leaveClubRoom: [table.leaveClubRoom, 'who'],
  RC: [table.rollDice, 'who'],
  MUK: [table.moveToken, 'who'],
  tableChat: [table.tableChat, 'who'],
  errorOnTurn: [table.errorOnTurn, 'who'],
  check_kukari: [table.checkKill, 'who'],
  getCurrentEvent: [events.getCurrentEvent, true], enterInEvent: [events.enterInEvent, true], buyEventDiamonds: [events.buyEventDiamonds, true], eventCollectReward: [events.eventCollectReward, true],
  paytmKyc: [wallet.paytmKyc, true], paytmWithDrawReq: [wallet.paytmWithDrawReq, true],
};

// Every code served has its entry in the protocol's table (protocol.js), checked before its handler runs.
for (const en of [...Object.keys(handlers), ...Object.keys(benchHandlers)]) {
  if (!knownRequests.has(en)) throw new Error(`"${en}" has a handler but no entry in protocol.js`);
}

// Codes of the protocol that this version does not serve yet.
const notYetServed = new Set([
]);
// Sent on their own by the lobby; an alert for each would only bother the player.
const quietlyIgnored = new Set([]);

const maxQueuedRequests = 32;
const nothing = () => {};

function loadAdminToken(config, dataDir, log) {
  if (config.adminToken) return config.adminToken;
  const file = path.join(dataDir, 'admin-token');
  try {
    const text = fs.readFileSync(file, 'utf8').trim();
    if (text.length >= 16) return text;
  } catch (e) {
    if (e.code !== 'ENOENT') log.warn('admin', `cannot read ${file}: ${e.message}`);
  }
  const token = crypto.randomBytes(24).toString('base64url');
  fs.writeFileSync(file, token + '\n', { mode: 0o600 });
  log.info('admin', `admin token written to ${file}`);
  return token;
}

// Each table's pushes go to a socket.io room of the connections of its seated players, so that with a
// socket.io adapter several server processes could share the tables.
const tableRoom = (tableId) => `table:${tableId}`;

// Engine.IO hands a connection the messages that waited for its last write in one batch, but writes each
// as its own WebSocket frame; corked, a batch leaves in one write instead of one per message.
function writeBatchesAtOnce(transport) {
  const raw = transport?.socket?._socket;
  if (transport?.name !== 'websocket' || typeof raw?.cork !== 'function') return;
  const send = transport.send;
  transport.send = function sendCorked(packets) {
    if (packets.length < 2) return send.call(this, packets);
    raw.cork();
    try {
      return send.call(this, packets);
    } finally {
      raw.uncork();
    }
  };
}

function leaveTableRooms(socket) {
  for (const room of [...socket.rooms]) if (room.startsWith('table:')) socket.leave(room);
}

// How often the server writes down that it is still running.
const heartbeatMs = 1000;

export function createGameServer(config, { clock = systemClock, logSink, bench = false, adRandom } = {}) {
  const log = createLogger(config.logLevel, logSink);
  fs.mkdirSync(config.dataDir, { recursive: true });
  // A cluster's processes share the database's write lock: there each turn commits at once.
  const store = openStore(config.dataDir, { log, url: config.store === 'sqlite' ? null : config.store,
    commitEveryMs: config.cluster.enabled ? 0 : config.commitEveryMs, clock });
  const cipher = config.encrypt ? createCipher(config.aes.key, config.aes.iv) : null;
  const facebook = createFacebook(config.facebook, clock);
  const adminToken = loadAdminToken(config, config.dataDir, log);

  const sessions = new Map(); // users.id -> socket
  const signInTokens = new Map(); // users.id -> SHA-256 of the latest sign-in's token
  const state = {
    maintenance: { on: config.maintenance.on, message: config.maintenance.message },
    games: { stopped: config.games.stopped, message: config.games.message },
  };

  // Our routes are registered before Socket.IO attaches, so it sees its own path first
  // and hands every other request on to them.
  let routes = null;
  // An HTTP answer, like a socket message, never shows a change before it is committed.
  const httpServer = http.createServer((req, res) => {
    for (const name of ['write', 'end']) {
      const real = res[name];
      res[name] = function committedFirst(...args) {
        store.flush();
        return real.apply(this, args);
      };
    }
    routes(req, res);
  });
  const io = new SocketIoServer(httpServer, {
    path: config.socketPath,
    serveClient: false,
    // A cluster's processes sit behind a load balancer without sticky sessions: long-polling, whose requests
    // must all reach the process holding the session, is for one process only.
    transports: config.cluster.enabled ? ['websocket'] : ['polling', 'websocket'],
    maxHttpBufferSize: config.maxPayloadBytes,
    pingInterval: 25000,
    pingTimeout: 20000,
    // Native clients send no Origin; a web page elsewhere in the player's browser must not play for them.
    allowRequest: (req, callback) => {
      const origin = req.headers.origin;
      const ok = origin === undefined || /^https?:\/\/(127\.0\.0\.1|localhost|\[::1\])(:\d+)?$/.test(origin);
      if (!ok) log.warn('socket', `refused a connection from origin ${quote(origin)}`);
      callback(null, ok);
    },
  });

  // The processes of a cluster share their rooms (cluster.redis; cluster/adapter.js), once listen() has joined.
  let shared = null;

  // Every message and room change waits for the turn's group commit (store.js), in the order they were made.
  const later = (fn) => store.afterCommit(fn);
  const send = (socket, msg) => {
    const packet = encodeMessage(msg, cipher);
    later(() => socket.emit('res', packet));
  };
  // A refusal changed nothing, so it goes out (in its place) whether the group commits or not.
  const sendAnyway = (socket, msg) => {
    const packet = encodeMessage(msg, cipher);
    const emit = () => { if (socket.connected) socket.emit('res', packet); };
    store.afterCommit(emit, emit);
  };
  const handlerTable = bench ? { ...handlers, ...benchHandlers } : handlers;

  // While a group's messages go out, each connection only collects them; it writes them all at once
  // after the group's last one (with writeBatchesAtOnce, in one write), not one write per message.
  const holding = new Set();
  store.whenReleased(() => {
    for (const conn of holding) conn.flush();
    holding.clear();
  });
  function collectPerGroup(conn) {
    const flush = conn.flush;
    conn.flush = function flushAfterGroup() {
      if (store.releasing) holding.add(this);
      else flush.call(this);
    };
  }

  const app = {
    config, store, clock, facebook, log, state, maintenanceText, send,
    limits: createLimits(config, clock),

    // Connected to this process or, in a cluster, to another (cluster/presence.js).
    isOnline: (userId) => sessions.has(userId) || (app.clusterPresence?.onlineElsewhere(userId) ?? false),
    connectedHere: (userId) => sessions.has(userId),

    // The token of each player's latest sign-in (its hash), which the push service asks for before it
    // ties a device to the player. Memory only: after a restart the next sign-in brings a new one.
    rememberSignIn(userId, token) {
      signInTokens.set(userId, crypto.createHash('sha256').update(token).digest());
    },
    forgetSignIn(userId) {
      signInTokens.delete(userId);
    },
    signedInAs(playerId, token) {
      const user = store.findByPlayerId(playerId);
      const known = user && signInTokens.get(user.id);
      if (!known) return false;
      return crypto.timingSafeEqual(crypto.createHash('sha256').update(token).digest(), known);
    },

    // A push to a signed-in player, wherever they are connected; nothing when offline.
    sendTo(userId, msg) {
      const socket = sessions.get(userId);
      if (socket) send(socket, msg);
      else if (shared) {
        // Maybe connected to another process of the cluster: through the player's room there.
        const packet = encodeMessage(msg, cipher);
        later(() => io.to(playerRoom(userId)).emit('res', packet));
      }
    },

    // A push to everyone at a table (its room holds the connections of its seated players), but the
    // connection of `exceptUserId` when given. Encrypted once for all of them.
    sendToTable(tableId, msg, exceptUserId = undefined) {
      let to = io.to(tableRoom(tableId));
      const skip = exceptUserId === undefined ? undefined : sessions.get(exceptUserId);
      if (skip) to = to.except(skip.id);
      else if (shared && exceptUserId !== undefined) to = to.except(playerRoom(exceptUserId));
      const packet = encodeMessage(msg, cipher);
      later(() => to.emit('res', packet));
    },
    // A player connected to another process of the cluster joins (or leaves) through their room there.
    joinTableRoom(userId, tableId) {
      const socket = sessions.get(userId);
      if (socket) later(() => socket.join(tableRoom(tableId)));
      else if (shared) later(() => io.in(playerRoom(userId)).socketsJoin(tableRoom(tableId)));
    },
    leaveTableRoom(userId, tableId) {
      const socket = sessions.get(userId);
      if (socket) later(() => socket.leave(tableRoom(tableId)));
      else if (shared) later(() => io.in(playerRoom(userId)).socketsLeave(tableRoom(tableId)));
    },

    bind(socket, user) {
      if (socket.data.userId !== undefined && socket.data.userId !== user.id) app.unbind(socket);
      const old = sessions.get(user.id);
      const hadSession = old !== undefined;
      if (old && old !== socket) signOutOlder(old, user.id);
      sessions.set(user.id, socket);
      socket.data.userId = user.id;
      socket.data.signedInAt = Date.now();
      if (shared) later(() => socket.join(playerRoom(user.id)));
      // What never changes in a player's row: the table's requests need no more, so they read none.
      socket.data.who = Object.freeze({ id: user.id, user_id: user.user_id, oid: user.oid, player_id: user.player_id });
      // A seated player signing in, maybe on a new connection, hears the table from now on.
      // A table another process runs is known from the player's row.
      const tableId = app.tables.tableIdOf(user.id) ?? (app.routing ? user.tbid ?? undefined : undefined);
      if (tableId !== undefined) later(() => socket.join(tableRoom(tableId)));
      app.presence.signedIn(user.id, hadSession);
    },

    // The player signed in on another process of the cluster at `at`: a connection here that signed in
    // before that signs out (one that signed in later stays; the other process signs its own out).
    signedInElsewhere(userId, at, node) {
      const socket = sessions.get(userId);
      if (!socket) return;
      const mine = socket.data.signedInAt;
      if (mine > at || (mine === at && String(app.cluster?.leases.nodeId) > String(node))) return;
      sessions.delete(userId);
      signOutOlder(socket, userId);
      app.clusterPresence?.publish(userId, 'off');
    },

    unbind(socket) {
      const id = socket.data.userId;
      if (id === undefined) return;
      const gone = sessions.get(id) === socket;
      if (gone) sessions.delete(id);
      later(() => leaveTableRooms(socket));
      if (shared) later(() => socket.leave(playerRoom(id)));
      delete socket.data.userId;
      delete socket.data.who;
      if (gone) app.tables.offline(id);
      if (gone) app.presence.signedOut(id);
    },

    adminMessage(mm) {
      return reply('updateAdminMassage', { msg: state.maintenance.message, MM: mm });
    },

    tableListMessage() {
      if (state.games.stopped) return failure('tableList', state.games.message, { gameStatus: 'stop' });
      return reply('tableList', config.tableOffers.map((t) => ({ _id: t._id, ms: t.ms, tblBootedAmount: t.tblBootedAmount })));
    },
  };

  // The older connection stays open but no longer speaks for the player.
  function signOutOlder(old, userId) {
    const shown = old.data.who?.user_id ?? userId;
    send(old, reply('multiLogin', {}, { message: 'You login in another device!' }));
    later(() => leaveTableRooms(old));
    if (shared) later(() => old.leave(playerRoom(userId)));
    delete old.data.userId;
    delete old.data.who;
    log.info('login', `player ${shown} signed in elsewhere; older connection ${old.id} signed out`);
  }

  app.presence = createPresence(app);
  app.push = createPushService({ db: store.db, clock, config, log });
  app.events = createEvents(app);
  app.wallet = createWallet(app);
  // Several processes on one database (config cluster): each table runs where its lease is.
  app.cluster = createClusterNode(app);
  app.leases = app.cluster?.leases ?? null;
  // Their rooms shared (cluster.redis), a player on one process plays at a table another runs.
  app.routing = app.cluster && config.cluster.redis ? createTableRouting(app, { io, handlers: handlerTable }) : null;
  app.tables = createTables(app);
  app.ads = createAdService(config.ads, { clock, log, random: adRandom });
  app.tables.restore();
  // A restart measures how long the server was down from the last of these. It runs on real time (the
  // table clock's timers are the tables' own) and records the table clock's time.
  store.setAlive(clock.now());
  const heartbeat = setInterval(() => {
    try {
      store.setAlive(clock.now());
    } catch (e) {
      log.warn('store', `heartbeat not written: ${e.message}`);
    }
  }, heartbeatMs);
  heartbeat.unref();

  async function handle(socket, arg) {
    let en = 'error';
    try {
      const request = decodeRequest(arg, cipher);
      en = request.en;
      log.debug('req', `${en} from ${socket.id}`);
      const entry = Object.hasOwn(handlerTable, en) ? handlerTable[en] : null;
      if (!entry) {
        if (quietlyIgnored.has(en)) return;
        if (notYetServed.has(en)) throw new RequestError('This feature is not available yet.', en);
        throw new RequestError('Unknown request.', en);
      }
      const [fn, needsPlayer] = entry;
      let user = null;
      if (needsPlayer) {
        if (state.maintenance.on) throw new RequestError(maintenanceText, en);
        if (socket.data.userId === undefined) user = null;
        else user = needsPlayer === 'who' ? socket.data.who : store.getById(socket.data.userId);
        if (!user) throw new RequestError('Please sign in first.', en);
      }
      const data = validateRequest(en, request.data);
      // A seated player's request for a table that is not here goes to the process that runs it.
      const out = app.routing && seatedRequests.has(en) && app.tables.tableIdOf(user.id) === undefined
        ? await app.routing.forward(en, data, user, socket, () => fn(app, socket, data, user))
        : await fn(app, socket, data, user);
      const msgs = out ? [out].flat().filter(Boolean).map((msg) => encodeMessage(msg, cipher)) : [];
      // The reply goes out with the commit of what the request changed; if that commit fails, the
      // request is refused as any failed write is.
      store.afterCommit(msgs.length === 0 ? nothing : () => {
        if (socket.connected) for (const packet of msgs) socket.emit('res', packet);
      }, () => {
        if (socket.connected) socket.emit('res', encodeMessage(failure(en, 'Something went wrong. Please try again.'), cipher));
      });
    } catch (e) {
      if (e instanceof RequestError) {
        log.info('req', `refused ${e.en === 'error' ? en : e.en} from ${socket.id}: ${e.message}`);
        if (socket.connected) sendAnyway(socket, failure(e.en === 'error' ? en : e.en, e.message, e.data));
        return;
      }
      log.error('req', `${quote(en)} failed: ${e.stack ?? e}`);
      if (socket.connected) sendAnyway(socket, failure(en, 'Something went wrong. Please try again.'));
    }
  }

  io.on('connection', (socket) => {
    log.debug('socket', `connected ${socket.id}`);
    writeBatchesAtOnce(socket.conn.transport);
    collectPerGroup(socket.conn);
    socket.conn.once('upgrade', (transport) => writeBatchesAtOnce(transport));
    // One request at a time per connection, so replies keep the order of the requests.
    let chain = Promise.resolve();
    let queued = 0;
    socket.on('req', (arg) => {
      if (queued >= maxQueuedRequests) {
        send(socket, failure('error', 'Too many requests. Please slow down.'));
        return;
      }
      queued++;
      // With none waiting, the request is handled now instead of one promise later.
      const next = () => handle(socket, arg);
      chain = (queued === 1 ? next() : chain.then(next)).finally(() => { queued--; });
    });
    socket.on('hb', () => {});
    socket.on('disconnect', (reason) => {
      log.debug('socket', `disconnected ${socket.id}: ${reason}`);
      app.unbind(socket);
    });
  });

  // How late the event loop runs, for the load test; read (and restarted) through /admin/status.
  // The histogram records the sampling interval plus the lag; only the lag is reported.
  const resolutionMs = 5;
  const loopDelay = monitorEventLoopDelay({ resolution: resolutionMs });
  loopDelay.enable();
  const ms = (ns) => Math.max(0, Math.round(ns / 1e4) / 100 - resolutionMs);

  // Operator switches; both reach every connected client at once.
  const admin = {
    load(reset, collect) {
      // The load test starts the server with --expose-gc to weigh live memory only.
      if (collect && typeof globalThis.gc === 'function') globalThis.gc();
      const out = {
        eventLoop: { p50: ms(loopDelay.percentile(50)), p99: ms(loopDelay.percentile(99)), max: ms(loopDelay.max) },
        ...app.tables.stats,
        tables: app.tables.tables.size,
        heapUsedMiB: Math.round(process.memoryUsage().heapUsed / 10485.76) / 100,
      };
      if (reset) {
        loopDelay.reset();
        Object.assign(app.tables.stats, { lateTimers: 0, maxLateMs: 0, timers: 0, turns: 0 });
      }
      return out;
    },
    status: () => ({
      maintenance: { ...state.maintenance },
      games: { ...state.games },
      players: sessions.size,
      connections: io.engine.clientsCount,
      encrypt: Boolean(cipher),
      tables: app.tables.tables.size,
      money: store.moneyTotals(),
      stats: { ...app.tables.stats },
      cluster: app.cluster?.status() ?? null,
    }),
    tables: () => app.tables.list(),
    table: (id) => app.tables.snapshot(id),
    // A player's account as the database holds it, for tests and the operator.
    player(playerId) {
      const u = store.findByPlayerId(playerId);
      return u ? { playerId: u.player_id, chips: u.chips, diamonds: u.diamonds, level: u.level, exp: u.exp,
        totalGames: u.total_games, wonGames: u.won_games, lostGames: u.lost_games, tbid: u.tbid ?? null } : null;
    },
    startBotTables: (count, ms, bv) => app.tables.startBotTables(count, ms, bv),
    withdrawals: () => ({ pending: app.wallet.pendingList() }),
    // Approves (paid out) or rejects (refunded) a pending withdrawal and tells the player. A refusal text or the result.
    decideWithdrawal(id, approve) {
      const r = app.wallet.decide(id, approve, clock.now());
      if (r.refusal) return r;
      const w = r.withdrawal;
      log.info('admin', `withdrawal ${w.id} of ${w.amount} coins ${w.status}`);
      app.sendTo(w.user_id, app.wallet.balanceUpdate(r.user, approve
        ? `Your withdrawal of ${w.amount} coins was approved and paid.`
        : `Your withdrawal of ${w.amount} coins was rejected. The coins are back in your balance.`));
      return { withdrawal: { id: w.id, amount: w.amount, type: w.method, status: w.status }, chips: r.user.chips };
    },
    fillBots: (id) => app.tables.fillNow(id),
    queueDice: (id, values) => app.tables.queueDice(id, values),
    setMaintenance(on, message) {
      state.maintenance.on = on;
      if (message !== undefined) state.maintenance.message = message;
      log.info('admin', `maintenance ${on ? 'on' : 'off'}`);
      for (const socket of io.sockets.sockets.values()) send(socket, app.adminMessage(on));
    },
    setGamesStopped(stopped, message) {
      state.games.stopped = stopped;
      if (message !== undefined) state.games.message = message;
      log.info('admin', `games ${stopped ? 'stopped' : 'running'}`);
      for (const socket of io.sockets.sockets.values()) {
        if (socket.data.userId !== undefined) send(socket, app.tableListMessage());
      }
    },
  };

  const pages = createHttpHandler({ config, store, facebook, admin, adminToken, log, deposit: createDepositPage(app),
    adRoutes: createAdRoutes(app.ads, log) });
  const pushRoutes = createPushRoutes({ push: app.push, adminToken, clock, log, signedInAs: app.signedInAs });
  routes = (req, res) => {
    const segments = (req.url ?? '').split('?')[0].split('/');
    if (segments[1] === 'push') return pushRoutes(req, res, segments.slice(2));
    return pages(req, res);
  };

  return {
    app, admin, store, io, adminToken,
    get port() {
      const a = httpServer.address();
      return a ? a.port : null;
    },
    async listen() {
      if (config.cluster.redis && !shared) shared = await joinRedisAdapter(io, config.cluster.redis, log);
      const port = await new Promise((resolve, reject) => {
        httpServer.once('error', reject);
        httpServer.listen(config.port, '127.0.0.1', () => {
          httpServer.off('error', reject);
          app.cluster?.start(`127.0.0.1:${httpServer.address().port}`);
          resolve(httpServer.address().port);
        });
      });
      // Who is online on the other processes, and the news each process tells the others from now on.
      if (shared && app.cluster && !app.clusterPresence) {
        app.clusterPresence = createClusterPresence(app, io,
          { nodeId: app.leases.nodeId, ttlMs: app.leases.ttlMs, liveNodes: () => app.leases.nodes() });
        app.clusterPresence.on('invitation', (inv) => social.rememberInvitation(app, inv));
        await app.clusterPresence.start();
      }
      return port;
    },
    async close() {
      // Disconnecting the sockets first lets httpServer.close() finish promptly.
      app.tables.stopAll();
      app.clusterPresence?.stop();
      app.presence.stop();
      app.push.stop();
      clearInterval(heartbeat);
      app.cluster?.stop();
      app.routing?.stop();
      try {
        store.setAlive(clock.now());
      } catch (e) {
        // The database went first (stopped with the machine, say): the close goes on without the mark.
        log.error('main', `the time of this stop was not stored: ${e.message}`);
      }
      loopDelay.disable();
      // This process's connections only: through the shared adapter it would close the whole cluster's.
      io.local.disconnectSockets(true);
      await new Promise((resolve) => io.close(() => resolve()));
      // What the last turns hold goes out while the rooms of the other processes can still be reached: a
      // send into a closed adapter would be an error nobody handles.
      store.flush();
      await shared?.close();
      httpServer.closeAllConnections?.();
      await store.close();
    },
  };
}
