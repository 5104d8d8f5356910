import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { setImmediate as nextTurn } from 'node:timers/promises';
import { adminToken, barrier, disconnect, startServer, signIn } from './harness.js';
import { userRow } from './tablekit.js';
import { formatUniversal, parseSendAfter } from '../src/push/when.js';
import { notRegistered } from '../src/push/http.js';

const hour = 3600 * 1000;

function call(t, method, path, { token, body } = {}) {
  return fetch(`${t.url}/push/${path}`, {
    method,
    headers: { ...(token ? { Authorization: `Bearer ${token}` } : {}), 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : typeof body === 'string' ? body : JSON.stringify(body),
  });
}

async function register(t) {
  const res = await call(t, 'POST', 'devices', { body: {} });
  assert.equal(res.status, 201);
  return res.json();
}

const info = async (t, d) => (await call(t, 'GET', `devices/${d.id}`, { token: d.token })).json();

// A device's event stream: the events parsed from it, and next() for the next one.
function listen(t, id, token) {
  return new Promise((resolve, reject) => {
    const req = http.get(`${t.url}/push/devices/${id}/stream`, { headers: token ? { Authorization: `Bearer ${token}` } : {} }, (res) => {
      const events = [];
      const waiters = [];
      let buffer = '';
      let body = '';
      const deliver = () => {
        while (waiters.length && events.length > waiters[0].taken) {
          const w = waiters.shift();
          clearTimeout(w.timer);
          w.resolve(events[w.taken]);
        }
      };
      res.setEncoding('utf8');
      res.on('data', (chunk) => {
        body += chunk;
        buffer += chunk;
        for (let at = buffer.indexOf('\n\n'); at >= 0; at = buffer.indexOf('\n\n')) {
          const lines = buffer.slice(0, at).split('\n');
          buffer = buffer.slice(at + 2);
          const field = (name) => lines.find((l) => l.startsWith(`${name}: `))?.slice(name.length + 2);
          if (field('event')) events.push({ event: field('event'), id: field('id'), data: JSON.parse(field('data')) });
        }
        deliver();
      });
      let taken = 0;
      resolve({
        status: res.statusCode, headers: res.headers, events, body: () => body,
        next(ms = 3000) {
          return new Promise((done, fail) => {
            const w = { taken: taken++, resolve: done, timer: setTimeout(() => fail(new Error('no notification')), ms) };
            waiters.push(w);
            deliver();
          });
        },
        close: () => req.destroy(),
      });
    });
    req.on('error', reject);
  });
}

const post = (t, body, token = adminToken) => call(t, 'POST', 'notifications', { token, body });
const note = (ids, extra = {}) => ({ contents: { en: 'Hello there' }, include_player_ids: ids, ...extra });
// Until the server has seen the stream go (it marks what it writes as delivered).
async function streamGone(t, id) {
  while (t.server.app.push.listening(id)) await nextTurn();
}

const rows = (t) => t.server.store.db.prepare('SELECT COUNT(*) AS n FROM push_notifications').get().n;

test('send_after is read as UTC, in the universal full pattern or ISO 8601 with a zone', () => {
  const at = Date.UTC(2009, 5, 15, 20, 45, 30);
  const cases = [
    ['Monday, 15 June 2009 20:45:30', at],
    ['15 June 2009 20:45:30', at],
    ['monday, 15 june 2009 20:45:30 UTC', at],
    ['2009-06-15T20:45:30Z', at],
    ['2009-06-15 22:45:30+02:00', at],
    ['2009-06-15T20:45:30.000+0000', at],
    ['Monday, 31 February 2009 20:45:30', null],
    ['Monday, 15 Juno 2009 20:45:30', null],
    ['Monday, 15 June 2009 24:00:00', null],
    ['2009-06-15T20:45:30', null],
    ['tomorrow', null],
    ['', null],
    [1245098730000, null],
  ];
  for (const [text, want] of cases) assert.equal(parseSendAfter(text), want, JSON.stringify(text));
  assert.equal(formatUniversal(at), 'Monday, 15 June 2009 20:45:30');
  assert.equal(parseSendAfter(formatUniversal(at + 1000)), at + 1000);
});

describe('push service', () => {
  let t;
  before(async () => { t = await startServer(); });
  after(async () => { await t.close(); });

  test('a device registers and proves itself with its token; nobody else reads it', async () => {
    const d = await register(t);
    assert.match(d.id, /^[0-9a-f-]{36}$/);
    assert.ok(d.token.length >= 40);
    assert.deepEqual(await info(t, d), { id: d.id, externalUserId: null, pending: 0 });
    const other = await register(t);
    assert.notEqual(other.id, d.id);
    for (const [path, token] of [[`devices/${d.id}`, other.token], [`devices/${d.id}`, undefined],
      ['devices/no-such-device', d.token], [`devices/${d.id}/stream`, other.token], [`devices/${d.id}/stream`, undefined]]) {
      const res = await call(t, 'GET', path, { token });
      assert.equal(res.status, 401, path);
      assert.deepEqual(await res.json(), { errors: [notRegistered] }, path);
    }
    const stored = t.server.store.db.prepare('SELECT token_hash FROM push_devices WHERE id = ?').get(d.id).token_hash;
    assert.ok(!stored.includes(d.token), 'only a hash of the token is kept');
  });

  test('the external user id is taken only with that player\'s sign-in token', async () => {
    const c = await t.connect();
    const login = await signIn(c, 'device-push-owner');
    const rival = await t.connect();
    const rivalLogin = await signIn(rival, 'device-push-rival');
    const d = await register(t);
    const setId = (body, token = d.token) => call(t, 'POST', `devices/${d.id}/external-id`, { token, body });
    for (const [body, status] of [
      [{ externalUserId: 'device-push-owner', loginToken: rivalLogin.token }, 403],
      [{ externalUserId: 'device-push-owner', loginToken: 'guessed' }, 403],
      [{ externalUserId: 'nobody-at-all', loginToken: login.token }, 403],
      [{ externalUserId: 'device-push-owner' }, 400],
      ['not json', 400],
    ]) {
      assert.equal((await setId(body)).status, status, JSON.stringify(body));
    }
    assert.equal((await setId({ externalUserId: 'device-push-owner', loginToken: login.token }, 'wrong')).status, 401);
    assert.equal((await info(t, d)).externalUserId, null, 'no refusal changed the device');
    const ok = await setId({ externalUserId: 'device-push-owner', loginToken: login.token });
    assert.deepEqual([ok.status, await ok.json()], [200, { push: { success: true } }]);
    assert.equal((await info(t, d)).externalUserId, 'device-push-owner');
    c.send('appLogout', {});
    await c.next('appLogout');
    assert.equal((await setId({ externalUserId: 'device-push-owner', loginToken: login.token })).status, 403,
      'a signed-out token proves nothing');
  });

  test('posting needs the admin token or the device\'s own; a bad post stores nothing', async () => {
    const d = await register(t);
    const other = await register(t);
    const before = rows(t);
    const cases = [
      [note([d.id]), null, 401],
      [note([d.id]), 'wrong-token', 401],
      [note([d.id]), other.token, 401],
      [note([d.id, other.id]), d.token, 401],
      [{ include_player_ids: [d.id] }, adminToken, 400],
      [note([d.id], { contents: { en: '' } }), adminToken, 400],
      [note([d.id], { contents: { en: 'bad\u0000text' } }), adminToken, 400],
      [note([]), adminToken, 400],
      [note([d.id], { send_after: '2009-06-15T20:45:30' }), adminToken, 400],
      [note([d.id], { send_after: 'soon' }), adminToken, 400],
      [note([d.id], { send_after: formatUniversal(t.clock.now() + 400 * 24 * hour) }), adminToken, 400],
      [note([d.id], { data: ['a'] }), adminToken, 400],
      [note([d.id], { data: { big: 'x'.repeat(3000) } }), adminToken, 400],
      [note(['no-such-device']), adminToken, 400],
      ['{"contents":', adminToken, 400],
    ];
    for (const [body, token, status] of cases) {
      const res = await post(t, body, token);
      assert.equal(res.status, status, JSON.stringify(body).slice(0, 80));
      assert.ok(Array.isArray((await res.json()).errors));
    }
    assert.equal(rows(t), before);
    const own = await post(t, note([d.id]), d.token);
    assert.equal(own.status, 200, 'a device may post to itself');
    const mixed = await (await post(t, note([d.id, 'no-such-device']))).json();
    assert.deepEqual([mixed.recipients, mixed.invalid_player_ids], [1, ['no-such-device']]);
  });

  test('a notification waits for its time and for its device, and goes out once', async () => {
    const d = await register(t);
    const stream = await listen(t, d.id, d.token);
    assert.equal(stream.status, 200);
    assert.match(stream.headers['content-type'], /^text\/event-stream/);
    const due = t.clock.now() + hour;
    const res = await post(t, note([d.id], { contents: { en: 'Later' }, headings: { en: 'Title' },
      send_after: formatUniversal(due), data: { k: 'v' } }));
    const { id } = await res.json();
    t.clock.advance(hour - 1000);
    assert.equal((await info(t, d)).pending, 1, 'not before its time');
    t.clock.advance(1000);
    const got = await stream.next();
    assert.deepEqual(got, { event: 'notification', id, data: { id, title: 'Title', body: 'Later', data: { k: 'v' } } });
    assert.equal((await info(t, d)).pending, 0);

    // Offline: it waits at the service until the device listens again, then comes once.
    stream.close();
    await streamGone(t, d.id);
    await post(t, note([d.id], { contents: { en: 'While away' } }));
    assert.equal((await info(t, d)).pending, 1);
    const back = await listen(t, d.id, d.token);
    assert.deepEqual((await back.next()).data, { id: back.events[0].id, title: 'Ludo Marigold', body: 'While away', data: null });
    back.close();
    await streamGone(t, d.id);
    const again = await listen(t, d.id, d.token);
    await post(t, note([d.id], { contents: { en: 'Marker' } }));
    assert.deepEqual((await again.next()).data.body, 'Marker', 'nothing delivered twice before the marker');
    again.close();
  });
});

test('notifications waiting at the service survive a restart', async () => {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'marigold-push-'));
  let t = await startServer({}, { dataDir });
  try {
    const d = await register(t);
    await post(t, note([d.id], { contents: { en: 'Kept' }, send_after: formatUniversal(t.clock.now() + hour) }));
    await t.close();
    t = await startServer({}, { dataDir, clock: t.clock });
    t.clock.advance(hour);
    const stream = await listen(t, d.id, d.token);
    assert.equal((await stream.next()).data.body, 'Kept');
    stream.close();
  } finally {
    await t.close();
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
});

describe('the game posts to the push service', () => {
  let t;
  before(async () => { t = await startServer(); });
  after(async () => { await t.close(); });

  async function deviceOf(c, login) {
    const d = await register(t);
    const res = await call(t, 'POST', `devices/${d.id}/external-id`, { token: d.token,
      body: { externalUserId: login.data.playerId, loginToken: login.token } });
    assert.equal(res.status, 200);
    return d;
  }

  test('an invitation to an offline friend is a notification, not a message at the next sign-in', async () => {
    const host = await t.connect();
    await signIn(host, 'device-push-host');
    const guest = await t.connect();
    const login = await signIn(guest, 'device-push-guest');
    const d = await deviceOf(guest, login);
    t.server.store.addFriendship(userRow(t, 'device-push-host').id, userRow(t, 'device-push-guest').id, 0);
    await disconnect(t, guest);
    host.send('createPrivateTable', { gameType: 'ludo', type: 'normal', modeType: 4, bv: 500, ms: 2, kukariColor: 0 });
    const code = (await host.next('GT')).data.privateTableCode;
    const mark = host.all.length;
    host.send('inviteFriend', { playerId: 'device-push-guest', code });
    await barrier(host);
    assert.deepEqual(host.all.slice(mark).map((m) => m.en), ['levelRewards'], 'no reply, no refusal');

    const stream = await listen(t, d.id, d.token);
    const got = (await stream.next()).data;
    assert.equal(got.body, `${userRow(t, 'device-push-host').user_name} invited you to play Ludo!`);
    assert.deepEqual(got.data, { code, coins: '500', players: 'device-push-host', username: userRow(t, 'device-push-host').user_name });
    stream.close();

    const again = await t.connect();
    await signIn(again, 'device-push-guest');
    await barrier(again);
    assert.deepEqual(again.seen('inviteFriend'), []);
    // The guest declines from the notification; the host hears it.
    assert.equal((await again.request('inviteFriendDecline', { playerId: 'device-push-host' })).status, 'Success');
    assert.equal((await host.next('inviteFriendDecline')).message, 'Successfully');
  });

  test('an offline friend without a device cannot be reached', async () => {
    const host = await t.connect();
    await signIn(host, 'device-push-host-2');
    const guest = await t.connect();
    await signIn(guest, 'device-push-nodevice');
    t.server.store.addFriendship(userRow(t, 'device-push-host-2').id, userRow(t, 'device-push-nodevice').id, 0);
    await disconnect(t, guest);
    host.send('createPrivateTable', { gameType: 'ludo', type: 'normal', modeType: 4, bv: 500, ms: 2, kukariColor: 0 });
    const code = (await host.next('GT')).data.privateTableCode;
    const r = await host.request('inviteFriend', { playerId: 'device-push-nodevice', code });
    assert.deepEqual([r.status, r.message], ['error', 'Your friend is offline and cannot be reached.']);
  });

  // The client posts the reminder for its own device after a granted claim; the server posts none, or the
  // player would be reminded twice.
  test('one granted daily reward leaves one reminder waiting, also when the last one was never picked up', async () => {
    const c = await t.connect();
    const login = await signIn(c, 'device-push-daily');
    const d = await deviceOf(c, login);
    const remind = (claimed) => post(t, { contents: { en: 'Your Daily Bonus is Ready! Click here to claim' },
      include_player_ids: [d.id], send_after: formatUniversal(t.clock.now() + claimed.data.timer * 1000) }, d.token);

    const first = await c.request('dailyRewards');
    assert.equal(first.status, 'Success');
    assert.equal((await info(t, d)).pending, 0, 'nothing from the server');
    assert.equal((await remind(first)).status, 200);
    assert.equal((await c.request('dailyRewards')).status, 'fail');
    assert.equal((await info(t, d)).pending, 1);

    // The device was away when that one came due; the next claim's reminder takes its place.
    t.clock.advance(first.data.timer * 1000);
    const second = await c.request('dailyRewards');
    assert.equal(second.status, 'Success');
    assert.equal((await remind(second)).status, 200);
    assert.equal((await info(t, d)).pending, 1);
    const stream = await listen(t, d.id, d.token);
    const marker = await post(t, note([d.id], { contents: { en: 'Marker' } }));
    assert.equal(marker.status, 200);
    assert.equal((await stream.next()).data.body, 'Marker', 'the stale reminder is gone');
    t.clock.advance(second.data.timer * 1000);
    const got = (await stream.next()).data;
    assert.deepEqual([got.title, got.body, got.data], ['Ludo Marigold', 'Your Daily Bonus is Ready! Click here to claim', null]);
    assert.equal((await info(t, d)).pending, 0);
    stream.close();
  });
});
