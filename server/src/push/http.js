// The push service's HTTP endpoint, under /push/ on the game's port (docs/push.md). Devices prove
// themselves with the token they got at registration; posting to other devices needs the admin token.
import crypto from 'node:crypto';
import { quote } from '../log.js';
import { parseSendAfter } from './when.js';

export const notRegistered = 'ERROR: Device is not registered.';

const maxBodyBytes = 8192;
const maxData = 2048;
const maxAheadMs = 366 * 24 * 3600 * 1000;

function sendJson(res, status, value) {
  const text = JSON.stringify(value);
  res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text),
    'X-Content-Type-Options': 'nosniff', 'Cache-Control': 'no-store' });
  res.end(res.req.method === 'HEAD' ? undefined : text);
}

const refuse = (res, status, text) => sendJson(res, status, { errors: [text] });

function readBody(req) {
  return new Promise((resolve) => {
    const parts = [];
    let size = 0;
    req.on('data', (c) => {
      size += c.length;
      if (size <= maxBodyBytes) parts.push(c);
    });
    req.on('end', () => resolve(size > maxBodyBytes ? null : Buffer.concat(parts).toString('utf8')));
    req.on('error', () => resolve(null));
  });
}

// The body as a JSON object, {} for an empty one; null when it is anything else.
async function jsonBody(req) {
  const text = await readBody(req);
  if (text === null) return null;
  if (text.trim() === '') return {};
  try {
    const v = JSON.parse(text);
    return v !== null && typeof v === 'object' && !Array.isArray(v) ? v : null;
  } catch {
    return null;
  }
}

const bearer = (req) => /^Bearer (\S+)$/.exec(req.headers.authorization ?? '')?.[1] ?? null;

function isLoopback(address = '') {
  return address === '::1' || address.startsWith('127.') || address.startsWith('::ffff:127.');
}

const plainText = (v, max) => typeof v === 'string' && v.length <= max && !/[\u0000-\u0008\u000b-\u001f\u007f]/.test(v);

// A notification as posted: { contents: { en }, headings?: { en }, include_player_ids, send_after?, data? }.
// Returns { deviceIds, note } or { error }.
function readNotification(body, now) {
  const en = body.contents?.en;
  if (!plainText(en, 1000) || en.trim() === '') return { error: '"contents" needs "en": the text (1-1000 characters).' };
  const title = body.headings?.en;
  if (body.headings !== undefined && !plainText(title, 200)) return { error: '"headings" needs "en": a title of at most 200 characters.' };
  const ids = body.include_player_ids;
  if (!Array.isArray(ids) || ids.length < 1 || ids.length > 100 || !ids.every((x) => typeof x === 'string' && x.length <= 64)) {
    return { error: '"include_player_ids" must list 1 to 100 device ids.' };
  }
  let dueMs = now;
  if (body.send_after !== undefined && body.send_after !== null) {
    const at = parseSendAfter(body.send_after);
    if (at === null) return { error: '"send_after" must be a UTC time such as "Monday, 15 June 2009 20:45:30" or "2009-06-15T20:45:30Z".' };
    if (at - now > maxAheadMs) return { error: '"send_after" is more than a year ahead.' };
    dueMs = Math.max(now, at);
  }
  const data = body.data ?? null;
  if (data !== null && (typeof data !== 'object' || Array.isArray(data) || JSON.stringify(data).length > maxData)) {
    return { error: `"data" must be a JSON object of at most ${maxData} characters.` };
  }
  return { deviceIds: ids, note: { title, body: en, data, dueMs } };
}

// `signedInAs(playerId, loginToken)`: the token is that of the player's latest sign-in on the game.
export function createPushRoutes({ push, adminToken, clock, log, signedInAs }) {
  const adminDigest = crypto.createHash('sha256').update(adminToken).digest();
  const isAdmin = (req, token) => isLoopback(req.socket.remoteAddress)
    && crypto.timingSafeEqual(crypto.createHash('sha256').update(token).digest(), adminDigest);

  // The device named in the address, when the request carries its token.
  function device(req, res, id) {
    const token = bearer(req);
    const d = token === null ? null : push.authenticate(id, token);
    if (!d) {
      log.info('push', `refused ${req.method} for device ${quote(id, 40)}: unknown device or wrong token`);
      refuse(res, 401, notRegistered);
    }
    return d;
  }

  async function route(req, res, parts) {
    const method = req.method;
    const [first, id, what, ...rest] = parts;
    if (rest.length) return refuse(res, 404, 'No such push address.');

    if (first === 'devices' && id === undefined) {
      if (method !== 'POST') return refuse(res, 405, 'Use POST.');
      if ((await jsonBody(req)) === null) return refuse(res, 400, 'The body must be a JSON object.');
      return sendJson(res, 201, push.register());
    }
    if (first === 'devices' && what === undefined) {
      if (method !== 'GET' && method !== 'HEAD') return refuse(res, 405, 'Use GET.');
      const d = device(req, res, id);
      if (!d) return undefined;
      return sendJson(res, 200, { id: d.id, externalUserId: d.external_user_id, pending: push.pendingCount(d.id) });
    }
    if (first === 'devices' && what === 'external-id') {
      if (method !== 'POST') return refuse(res, 405, 'Use POST.');
      const d = device(req, res, id);
      if (!d) return undefined;
      const body = await jsonBody(req);
      if (body === null || typeof body.externalUserId !== 'string' || typeof body.loginToken !== 'string'
        || body.externalUserId.length > 128 || body.loginToken.length > 128) {
        return refuse(res, 400, 'The body needs "externalUserId" (the player id) and "loginToken" (the sign-in\'s token).');
      }
      // Only the player signed in on the game may take their notifications to this device.
      if (!signedInAs(body.externalUserId, body.loginToken)) {
        log.warn('push', `refused external id ${quote(body.externalUserId, 40)} for device ${d.id}: not that player's sign-in`);
        return refuse(res, 403, 'This sign-in is not that player\'s.');
      }
      push.setExternalUserId(d.id, body.externalUserId);
      return sendJson(res, 200, { push: { success: true } });
    }
    if (first === 'devices' && what === 'stream') {
      if (method !== 'GET') return refuse(res, 405, 'Use GET.');
      const d = device(req, res, id);
      if (!d) return undefined;
      return push.openStream(d.id, req, res);
    }
    if (first === 'notifications' && id === undefined) {
      if (method !== 'POST') return refuse(res, 405, 'Use POST.');
      const token = bearer(req);
      const body = await jsonBody(req);
      if (body === null) return refuse(res, 400, 'The body must be a JSON object.');
      const n = readNotification(body, clock.now());
      const admin = token !== null && isAdmin(req, token);
      // Without the admin token, a device may post to itself only.
      const own = !admin && token !== null && n.deviceIds?.length === 1 && push.authenticate(n.deviceIds[0], token) !== null;
      if (!admin && !own) {
        log.warn('push', `refused a notification from ${req.socket.remoteAddress}: no admin or device token for its devices`);
        return refuse(res, 401, 'Posting needs the admin token, or the device\'s own token for itself.');
      }
      if (n.error) return refuse(res, 400, n.error);
      const { id: nid, recipients } = push.post(n.deviceIds, n.note);
      if (!recipients.length) return refuse(res, 400, 'None of "include_player_ids" is a registered device with room for it.');
      const out = { id: nid, recipients: recipients.length };
      const invalid = n.deviceIds.filter((x) => !recipients.includes(x));
      if (invalid.length) out.invalid_player_ids = invalid;
      return sendJson(res, 200, out);
    }
    return refuse(res, 404, 'No such push address.');
  }

  return (req, res, parts) => {
    route(req, res, parts).catch((e) => {
      log.error('push', `${req.method} ${quote(req.url)} failed: ${e.stack ?? e}`);
      if (!res.headersSent) refuse(res, 500, 'Something went wrong.');
      else res.destroy();
    });
  };
}
