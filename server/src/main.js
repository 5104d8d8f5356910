#!/usr/bin/env node
// Marigold local game server.
//
//   node server/src/main.js --port 3210 --data-dir server/data
//
// Listens on 127.0.0.1 only. Socket.IO (path /socket.io, WebSocket or polling)
// carries the game protocol: the client emits "req" with {"en", "data"} and
// gets "res" back; "hb" is accepted and ignored. The same port serves GET /ping,
// /privacy, /pictures/<playerId>, the Facebook emulation (/fb/login,
// /graph/me, /graph/<id>/picture) and the operator's /admin/* endpoints.
//
// Settings come from server/config/default.json, an optional --config file
// merged over it, then the flags (see --help). When ready the server prints
// one line "LISTENING <port>" on stdout; logs go to stderr. The admin token is
// config "adminToken", else $MARIGOLD_ADMIN_TOKEN, else a random one kept in
// <data-dir>/admin-token. docs/server.md describes the protocol subset.
import v8 from 'node:v8';
import { ConfigError, loadConfig, parseArgs, usage } from './config.js';

// Every message and table step makes short-lived objects; a larger young generation lets them die there
// instead of being copied and promoted (a flag given to node itself wins).
if (!process.execArgv.some((a) => a.startsWith('--max-semi-space-size'))
  && !/--max-semi-space-size/.test(process.env.NODE_OPTIONS ?? '')) {
  v8.setFlagsFromString('--max-semi-space-size=64');
}
import { createGameServer } from './server.js';

async function main() {
  let flags;
  let config;
  try {
    flags = parseArgs(process.argv.slice(2));
    if (flags.help) {
      process.stdout.write(usage + '\n');
      return;
    }
    let env = process.env.MARIGOLD_ADMIN_TOKEN ? { adminToken: process.env.MARIGOLD_ADMIN_TOKEN } : undefined;
    // The store's address carries its password: from the environment rather than a flag others can see.
    if (process.env.MARIGOLD_STORE) env = { ...env, store: process.env.MARIGOLD_STORE };
    if (process.env.MARIGOLD_REDIS) env = { ...env, cluster: { redis: process.env.MARIGOLD_REDIS } };
    config = loadConfig(flags, env);
  } catch (e) {
    if (e instanceof ConfigError) {
      process.stderr.write(`marigold-server: ${e.message}\n`);
      process.exit(2);
    }
    throw e;
  }

  const server = createGameServer(config, { bench: flags.bench });
  let port;
  try {
    port = await server.listen();
  } catch (e) {
    process.stderr.write(`marigold-server: cannot listen on 127.0.0.1:${config.port}: ${e.message}\n`);
    process.exit(1);
  }
  server.app.log.info('main', `listening on 127.0.0.1:${port}, data in ${config.dataDir}${config.encrypt ? ', messages encrypted' : ''}`);
  process.stdout.write(`LISTENING ${port}\n`);

  let closing = false;
  const stop = async (signal) => {
    if (closing) return;
    closing = true;
    server.app.log.info('main', `${signal}: shutting down`);
    await server.close();
    process.exit(0);
  };
  process.on('SIGINT', () => stop('SIGINT'));
  process.on('SIGTERM', () => stop('SIGTERM'));
}

main().catch((e) => {
  process.stderr.write(`marigold-server: ${e.stack ?? e}\n`);
  process.exit(1);
});
