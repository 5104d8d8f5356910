#!/usr/bin/env node
// Operator's command line for a running server:
//
//   node server/src/admin.js [--port N] [--data-dir DIR] status
//   node server/src/admin.js ... maintenance on|off [message]
//   node server/src/admin.js ... games stop|start [message]
//   node server/src/admin.js ... withdrawals
//   node server/src/admin.js ... withdrawal approve|reject ID
//   node server/src/admin.js ... table ID      (its state; a finished game's dice seed under dice.last)
//
// The token is $MARIGOLD_ADMIN_TOKEN or the one the server keeps in
// <data-dir>/admin-token. It talks to 127.0.0.1 only.
import fs from 'node:fs';
import path from 'node:path';
import { defaultConfigPath, serverRoot } from './config.js';

const usage = `usage: node server/src/admin.js [--port N] [--data-dir DIR] status
       node server/src/admin.js [...] maintenance on|off [message]
       node server/src/admin.js [...] games stop|start [message]
       node server/src/admin.js [...] withdrawals
       node server/src/admin.js [...] withdrawal approve|reject ID
       node server/src/admin.js [...] table ID`;

function fail(text) {
  process.stderr.write(`${text}\n`);
  process.exit(2);
}

async function main() {
  const defaults = JSON.parse(fs.readFileSync(defaultConfigPath, 'utf8'));
  let port = defaults.port;
  let dataDir = path.resolve(serverRoot, defaults.dataDir);
  const words = [];
  const argv = process.argv.slice(2);
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--port') {
      port = Number(argv[++i]);
      if (!Number.isInteger(port) || port <= 0 || port > 65535) fail('--port wants a port number');
    } else if (argv[i] === '--data-dir') {
      if (argv[i + 1] === undefined) fail('--data-dir needs a folder');
      dataDir = path.resolve(argv[++i]);
    } else {
      words.push(argv[i]);
    }
  }

  let request;
  const [action, value, ...rest] = words;
  const message = rest.length ? rest.join(' ') : undefined;
  if (action === 'status' && words.length === 1) request = { method: 'GET', path: 'status' };
  else if (action === 'maintenance' && (value === 'on' || value === 'off')) {
    request = { method: 'POST', path: 'maintenance', body: { on: value === 'on', message } };
  } else if (action === 'games' && (value === 'stop' || value === 'start')) {
    request = { method: 'POST', path: 'games', body: { stopped: value === 'stop', message } };
  } else if (action === 'withdrawals' && words.length === 1) {
    request = { method: 'GET', path: 'withdrawals' };
  } else if (action === 'withdrawal' && (value === 'approve' || value === 'reject') && rest.length === 1 && /^[1-9]\d{0,14}$/.test(rest[0])) {
    request = { method: 'POST', path: 'withdrawals', body: { id: Number(rest[0]), decision: value } };
  } else if (action === 'table' && words.length === 2 && /^[A-Za-z0-9_-]{1,64}$/.test(value)) {
    // The id goes into the address: only the characters a table id has.
    request = { method: 'GET', path: `tables/${value}` };
  } else fail(usage);

  let token = process.env.MARIGOLD_ADMIN_TOKEN;
  if (!token) {
    try {
      token = fs.readFileSync(path.join(dataDir, 'admin-token'), 'utf8').trim();
    } catch (e) {
      fail(`no admin token: set MARIGOLD_ADMIN_TOKEN or start the server with --data-dir ${dataDir} first (${e.code})`);
    }
  }

  let res;
  try {
    res = await fetch(`http://127.0.0.1:${port}/admin/${request.path}`, {
      method: request.method,
      headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
      body: request.body ? JSON.stringify(request.body) : undefined,
    });
  } catch (e) {
    fail(`cannot reach the server on 127.0.0.1:${port}: ${e.cause?.code ?? e.message}`);
  }
  const text = await res.text();
  process.stdout.write(`${text}\n`);
  process.exit(res.ok ? 0 : 1);
}

main();
