// The push service: devices, the notifications posted to them, and their delivery over each device's own
// long-lived Server-Sent Events stream. Notifications are kept in SQLite until delivered, so one posted
// for a device that is offline, or due later, survives a restart and goes out when the device next
// listens. Each is delivered once: it is marked delivered as it is written to the stream.
import crypto from 'node:crypto';

const hash = (text) => crypto.createHash('sha256').update(text).digest('hex');

function sameHash(given, storedHex) {
  const a = Buffer.from(hash(given), 'hex');
  const b = Buffer.from(storedHex, 'hex');
  return a.length === b.length && crypto.timingSafeEqual(a, b);
}

const keepDeliveredMs = 7 * 24 * 3600 * 1000;
const pruneEveryMs = 3600 * 1000;
export const defaultTitle = 'Ludo Marigold';

export function createPushService({ db, clock, config, log }) {
  const q = {
    addDevice: db.prepare('INSERT INTO push_devices (id, token_hash, external_user_id, created_ms) VALUES (?, ?, NULL, ?)'),
    device: db.prepare('SELECT * FROM push_devices WHERE id = ?'),
    setExternal: db.prepare('UPDATE push_devices SET external_user_id = ? WHERE id = ?'),
    devicesOf: db.prepare('SELECT id FROM push_devices WHERE external_user_id = ? ORDER BY created_ms, id'),
    add: db.prepare(`INSERT INTO push_notifications (id, device_id, title, body, data, due_ms, created_ms)
      VALUES (@id, @deviceId, @title, @body, @data, @dueMs, @now)`),
    pendingCount: db.prepare('SELECT COUNT(*) AS n FROM push_notifications WHERE device_id = ? AND delivered_ms IS NULL'),
    due: db.prepare(`SELECT * FROM push_notifications WHERE device_id = ? AND delivered_ms IS NULL AND due_ms <= ?
      ORDER BY due_ms, created_ms, rowid`),
    nextDue: db.prepare('SELECT MIN(due_ms) AS at FROM push_notifications WHERE device_id = ? AND delivered_ms IS NULL'),
    delivered: db.prepare('UPDATE push_notifications SET delivered_ms = ? WHERE id = ? AND device_id = ?'),
    dropSame: db.prepare(`DELETE FROM push_notifications WHERE device_id = @deviceId AND delivered_ms IS NULL
      AND title = @title AND body = @body AND data IS @data`),
    prune: db.prepare('DELETE FROM push_notifications WHERE delivered_ms IS NOT NULL AND delivered_ms < ?'),
  };
  const streams = new Map(); // device id -> { res, timer }
  let lastPrune = 0;

  const keepAlive = setInterval(() => {
    for (const s of streams.values()) if (!s.res.writableEnded) s.res.write(': keep-alive\n\n');
  }, config.push.keepAliveSeconds * 1000);
  keepAlive.unref();

  function frame(row) {
    const note = { id: row.id, title: row.title, body: row.body, data: row.data === null ? null : JSON.parse(row.data) };
    return `event: notification\nid: ${row.id}\ndata: ${JSON.stringify(note)}\n\n`;
  }

  function disarm(s) {
    if (s.timer !== null) clock.clearTimer(s.timer);
    s.timer = null;
  }

  // Writes what is due to the device's stream, then waits for the next one.
  function deliverDue(deviceId) {
    const s = streams.get(deviceId);
    if (!s) return;
    disarm(s);
    const now = clock.now();
    for (const row of q.due.all(deviceId, now)) {
      if (s.res.writableEnded || s.res.destroyed) return;
      s.res.write(frame(row));
      q.delivered.run(now, row.id, deviceId);
    }
    const next = q.nextDue.get(deviceId).at;
    if (next !== null) s.timer = clock.setTimer(() => deliverDue(deviceId), next - now);
  }

  function prune(now) {
    if (now - lastPrune < pruneEveryMs) return;
    lastPrune = now;
    q.prune.run(now - keepDeliveredMs);
  }

  // Stores one notification for each of `deviceIds` (known ones only); returns its id and the devices it went to.
  // One the device has waiting with the same title, text and data is replaced: a reminder posted again (the
  // next daily bonus while the last reminder was never picked up) would otherwise arrive twice, saying the same.
  const store = db.transaction((deviceIds, { title, body, data, dueMs }, id, now) => {
    const to = [];
    const json = data === null || data === undefined ? null : JSON.stringify(data);
    for (const deviceId of deviceIds) {
      const replaced = q.dropSame.run({ deviceId, title, body, data: json }).changes;
      if (replaced) log.info('push', `device ${deviceId}: a new notification replaces ${replaced} waiting with the same text`);
      if (q.pendingCount.get(deviceId).n >= config.push.maxPendingPerDevice) {
        log.warn('push', `device ${deviceId} has ${config.push.maxPendingPerDevice} notifications waiting; one more is dropped`);
        continue;
      }
      q.add.run({ id, deviceId, title, body, data: json, dueMs, now });
      to.push(deviceId);
    }
    return to;
  });

  const service = {
    // A new device: its id and the token that proves it, shown this once (only a hash is kept).
    register() {
      const id = crypto.randomUUID();
      const token = crypto.randomBytes(32).toString('base64url');
      q.addDevice.run(id, hash(token), clock.now());
      log.info('push', `device ${id} registered`);
      return { id, token };
    },

    // The device row when `token` is its token, else null.
    authenticate(id, token) {
      if (typeof id !== 'string' || typeof token !== 'string') return null;
      const d = q.device.get(id);
      return d && sameHash(token, d.token_hash) ? d : null;
    },

    isDevice: (id) => q.device.get(id) !== undefined,

    // A device serves one player at a time; a player may have several devices.
    setExternalUserId(id, externalUserId) {
      q.setExternal.run(externalUserId, id);
      log.info('push', `device ${id} now belongs to player ${externalUserId}`);
    },

    pendingCount: (id) => q.pendingCount.get(id).n,

    // `note`: { title, body, data (object or null), dueMs }. Returns { id, recipients: [device ids] }.
    post(deviceIds, note) {
      const now = clock.now();
      prune(now);
      const id = crypto.randomUUID();
      const known = [...new Set(deviceIds)].filter((d) => q.device.get(d) !== undefined);
      const recipients = store(known, { ...note, title: note.title ?? defaultTitle, dueMs: Math.max(now, note.dueMs ?? now) }, id, now);
      for (const d of recipients) deliverDue(d);
      return { id, recipients };
    },

    // Posted by the game itself to every device of a player; the number of devices it went to.
    notifyPlayer(playerId, note) {
      const devices = q.devicesOf.all(playerId).map((r) => r.id);
      if (!devices.length) return 0;
      return service.post(devices, note).recipients.length;
    },

    // The device listens: a newer stream replaces an older one.
    openStream(deviceId, req, res) {
      const old = streams.get(deviceId);
      if (old) {
        disarm(old);
        streams.delete(deviceId);
        old.res.end();
      }
      res.writeHead(200, {
        'Content-Type': 'text/event-stream; charset=utf-8',
        'Cache-Control': 'no-cache',
        Connection: 'keep-alive',
        'X-Accel-Buffering': 'no',
        'X-Content-Type-Options': 'nosniff',
      });
      res.write('retry: 3000\n\n');
      const s = { res, timer: null };
      streams.set(deviceId, s);
      const gone = () => {
        if (streams.get(deviceId) !== s) return;
        disarm(s);
        streams.delete(deviceId);
      };
      req.on('close', gone);
      res.on('close', gone);
      deliverDue(deviceId);
    },

    listening: (deviceId) => streams.has(deviceId),

    stop() {
      clearInterval(keepAlive);
      for (const s of streams.values()) {
        disarm(s);
        s.res.end();
      }
      streams.clear();
    },
  };
  return service;
}
