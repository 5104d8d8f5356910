// HTTP on the game port: reachability, privacy page, profile pictures, the
// Facebook login and Graph emulation, and the operator's admin endpoints.
import crypto from 'node:crypto';
import { avatarPng } from './avatar.js';
import { patterns } from './check.js';
import { quote } from './log.js';

const maxBodyBytes = 4096;

const privacyPage = `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Privacy policy - Ludo Marigold</title></head>
<body style="font-family: sans-serif; max-width: 40em; margin: 2em auto; line-height: 1.5">
<h1>Privacy policy</h1>
<p>Ludo Marigold keeps the least it needs to run your game: an identifier of your device or your
Facebook user id, the name you play under, your coin and gem balances, your level and your friends.
If you register, it also keeps your e-mail address and mobile number, and a one-way hash of your
password, never the password itself.</p>
<p>This information stays on the game server. It is not sold or shared, and it is used only to keep
your progress, to match you with other players and to prevent fraud.</p>
<p>To have your data removed, contact the operator of this server.</p>
</body></html>
`;

function isLoopback(address = '') {
  return address === '::1' || address.startsWith('127.') || address.startsWith('::ffff:127.');
}

function sendText(res, status, text, type = 'text/plain; charset=utf-8') {
  res.writeHead(status, { 'Content-Type': type, 'Content-Length': Buffer.byteLength(text), 'X-Content-Type-Options': 'nosniff' });
  res.end(res.req.method === 'HEAD' ? undefined : text);
}

const sendJson = (res, status, value) => sendText(res, status, JSON.stringify(value), 'application/json');

function sendPng(res, png) {
  res.writeHead(200, { 'Content-Type': 'image/png', 'Content-Length': png.length, 'X-Content-Type-Options': 'nosniff' });
  res.end(res.req.method === 'HEAD' ? undefined : png);
}

const graphError = (res, status, message, code = 190) =>
  sendJson(res, status, { error: { message, type: 'OAuthException', code } });

function pictureSize(query) {
  const byType = { small: 50, square: 50, normal: 100, large: 200 };
  const w = Number.parseInt(query.get('width') ?? '', 10);
  const h = Number.parseInt(query.get('height') ?? '', 10);
  const asked = Math.max(Number.isFinite(w) ? w : 0, Number.isFinite(h) ? h : 0);
  return asked > 0 ? asked : byType[query.get('type') ?? ''] ?? 128;
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const parts = [];
    let size = 0;
    req.on('data', (c) => {
      size += c.length;
      // Past the limit the rest is read and dropped, so the caller can still answer.
      if (size > maxBodyBytes) reject(new Error('too large'));
      else parts.push(c);
    });
    req.on('end', () => resolve(Buffer.concat(parts).toString('utf8')));
    req.on('error', reject);
  });
}

export function createHttpHandler({ config, store, facebook, admin, adminToken, log, deposit }) {
  const tokenDigest = crypto.createHash('sha256').update(adminToken).digest();

  const authorised = (req) => {
    const header = req.headers.authorization ?? '';
    const m = /^Bearer (.+)$/.exec(header);
    if (!m) return false;
    const given = crypto.createHash('sha256').update(m[1]).digest();
    return crypto.timingSafeEqual(given, tokenDigest);
  };

  async function adminRoute(req, res, name, item) {
    if (!isLoopback(req.socket.remoteAddress) || !authorised(req)) {
      log.warn('admin', `refused ${req.method} /admin/${quote(name, 30)} from ${req.socket.remoteAddress}`);
      return sendJson(res, 401, { error: 'admin token required' });
    }
    const reading = req.method === 'GET' || req.method === 'HEAD';
    if (item !== undefined && name !== 'tables' && name !== 'players') return sendJson(res, 404, { error: 'no such admin action' });
    if (name === 'status' && reading) return sendJson(res, 200, admin.status());
    // Event-loop delay and timer lateness since the last reset; "?reset=1" starts a new window.
    if (name === 'load' && reading) {
      const q = new URL(req.url, 'http://127.0.0.1').searchParams;
      return sendJson(res, 200, admin.load(q.get('reset') === '1', q.get('gc') === '1'));
    }
    // A running table's state, for tests and the operator.
    if (name === 'tables' && reading) {
      if (item === undefined) return sendJson(res, 200, admin.tables());
      const t = admin.table(item);
      return t ? sendJson(res, 200, t) : sendJson(res, 404, { error: 'no such table' });
    }
    if (name === 'players' && reading && item !== undefined) {
      const p = admin.player(item);
      return p ? sendJson(res, 200, p) : sendJson(res, 404, { error: 'no such player' });
    }
    if (name === 'withdrawals' && reading) return sendJson(res, 200, admin.withdrawals());
    // The dice hook exists only where the configuration asks for it (end-to-end tests).
    const actions = ['maintenance', 'games', 'bot-tables', 'fill-bots', 'withdrawals', ...(config.tables.testDice ? ['dice'] : [])];
    if (!actions.includes(name)) return sendJson(res, 404, { error: 'no such admin action' });
    if (req.method !== 'POST') return sendJson(res, 405, { error: 'use POST' });

    let body;
    try {
      body = JSON.parse(await readBody(req));
    } catch {
      return sendJson(res, 400, { error: 'body must be a JSON object under 4 KiB' });
    }
    if (name === 'bot-tables') {
      // Tables of four bots that play on their own, for the money test and the load test.
      const ok = body !== null && typeof body === 'object' && Number.isInteger(body.count) && body.count >= 1
        && body.count <= 5000 && [2, 3, 4].includes(body.ms ?? 4) && Number.isSafeInteger(body.bv ?? 0) && (body.bv ?? 0) >= 0;
      if (!ok) return sendJson(res, 400, { error: 'body needs "count" (1-5000), may have "ms" (2-4) and "bv" (whole >= 0)' });
      return sendJson(res, 200, { tables: admin.startBotTables(body.count, body.ms ?? 4, body.bv ?? 0) });
    }
    if (name === 'withdrawals') {
      const ok = body !== null && typeof body === 'object' && Number.isSafeInteger(body.id) && body.id > 0
        && (body.decision === 'approve' || body.decision === 'reject');
      if (!ok) return sendJson(res, 400, { error: 'body needs "id" (a pending withdrawal) and "decision" ("approve" or "reject")' });
      const r = admin.decideWithdrawal(body.id, body.decision === 'approve');
      if (r.refusal === 'unknown') return sendJson(res, 404, { error: 'no such withdrawal' });
      if (r.refusal) return sendJson(res, 409, { error: 'this withdrawal was already decided' });
      return sendJson(res, 200, r);
    }
    if (name === 'fill-bots' || name === 'dice') {
      const ok = body !== null && typeof body === 'object' && typeof body.table === 'string' && body.table.length <= 64
        && (name === 'fill-bots' || (Array.isArray(body.values) && body.values.length >= 1 && body.values.length <= 200
          && body.values.every((v) => Number.isInteger(v) && v >= 1 && v <= 6)));
      if (!ok) {
        return sendJson(res, 400, { error: name === 'dice' ? 'body needs "table" (an id) and "values" (1-200 rolls of 1-6)'
          : 'body needs "table" (an id)' });
      }
      const refusal = name === 'dice' ? admin.queueDice(body.table, body.values) : admin.fillBots(body.table);
      if (refusal) return sendJson(res, refusal === 'no such table' ? 404 : 409, { error: refusal });
      return sendJson(res, 200, admin.table(body.table));
    }
    const flagKey = name === 'maintenance' ? 'on' : 'stopped';
    const ok = body !== null && typeof body === 'object' && typeof body[flagKey] === 'boolean'
      && (body.message === undefined || (typeof body.message === 'string' && body.message.length <= 500));
    if (!ok) return sendJson(res, 400, { error: `body needs "${flagKey}" (true or false) and may have "message" (text)` });
    if (name === 'maintenance') admin.setMaintenance(body.on, body.message);
    else admin.setGamesStopped(body.stopped, body.message);
    return sendJson(res, 200, admin.status());
  }

  async function route(req, res) {
    let url;
    try {
      url = new URL(req.url, 'http://127.0.0.1');
    } catch {
      return sendText(res, 400, 'bad address');
    }
    let segments;
    try {
      segments = url.pathname.split('/').slice(1).map(decodeURIComponent);
    } catch {
      return sendText(res, 400, 'bad address');
    }
    if (segments[0] === 'admin' && (segments.length === 2 || segments.length === 3)) {
      return adminRoute(req, res, segments[1], segments[2]);
    }
    if (url.pathname === config.depositPageUrl) return deposit(req, res, url);
    if (req.method !== 'GET' && req.method !== 'HEAD') return sendText(res, 405, 'method not allowed');

    const [first, second, third] = segments;
    const q = url.searchParams;
    switch (first) {
      case 'ping':
        return segments.length === 1 ? sendText(res, 200, 'ok') : sendText(res, 404, 'not found');
      case 'privacy':
        return segments.length === 1 ? sendText(res, 200, privacyPage, 'text/html; charset=utf-8') : sendText(res, 404, 'not found');
      case 'pictures': {
        if (segments.length !== 2 || !patterns.playerId.test(second ?? '')) return sendText(res, 400, 'bad player id');
        if (!store.findByPlayerId(second)) return sendText(res, 404, 'no such player');
        return sendPng(res, avatarPng(second, pictureSize(q)));
      }
      case 'fb': {
        if (second === 'login' && segments.length === 2) {
          const userId = q.get('user_id') ?? facebook.defaultUser();
          const r = facebook.login(userId);
          if (!r) return sendJson(res, 404, { error: 'no such test user' });
          log.info('facebook', `issued a token for test user ${r.user.id}`);
          return sendJson(res, 200, { access_token: r.accessToken, user_id: r.user.id, name: r.user.name, expires_in: r.expiresIn });
        }
        if (second === 'dialog' && segments.length === 2) {
          const rows = config.facebook.testUsers.map((u) =>
            `<li><a href="/fb/login?user_id=${encodeURIComponent(u.id)}">${u.name.replace(/[<>&"]/g, '')}</a></li>`).join('\n');
          return sendText(res, 200, `<!doctype html><html><head><meta charset="utf-8"><title>Log in</title></head>
<body><h1>Log in as a test user</h1><ul>${rows}</ul></body></html>`, 'text/html; charset=utf-8');
        }
        return sendText(res, 404, 'not found');
      }
      case 'graph': {
        if (second === 'me') {
          const user = facebook.verify(q.get('access_token') ?? '');
          if (!user) return graphError(res, 400, 'Invalid OAuth access token.');
          if (segments.length === 2) {
            const fields = (q.get('fields') ?? 'name').split(',').map((s) => s.trim());
            const out = {};
            if (fields.includes('name')) out.name = user.name;
            out.id = user.id;
            return sendJson(res, 200, out);
          }
          if (third === 'picture' && segments.length === 3) return sendPng(res, avatarPng(`fb:${user.id}`, pictureSize(q)));
          return graphError(res, 400, 'Unsupported get request.', 100);
        }
        if (third === 'picture' && segments.length === 3) {
          if (!/^\d{1,30}$/.test(second ?? '')) return graphError(res, 400, 'Unsupported get request.', 100);
          return sendPng(res, avatarPng(`fb:${second}`, pictureSize(q)));
        }
        return graphError(res, 400, 'Unsupported get request.', 100);
      }
      default:
        return sendText(res, 404, 'not found');
    }
  }

  return (req, res) => {
    route(req, res).catch((e) => {
      log.error('http', `${req.method} ${quote(req.url)} failed: ${e.stack ?? e}`);
      if (!res.headersSent) sendText(res, 500, 'internal error');
      else res.destroy();
    });
  };
}
