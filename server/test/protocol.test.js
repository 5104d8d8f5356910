import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import WebSocket from 'ws';
import { createCipher } from '../src/cipher.js';
import { validateRequest } from '../src/validate.js';
import { startServer, signIn, deviceLogin } from './harness.js';

describe('the cipher', () => {
  // Vectors made with `openssl enc -aes-*-cbc -base64`, as the client's OpenSSL does it.
  const vectors = [
    ['MarigoldLocalKey2024-0123456789a', 'MarigoldLocalIV0', '{"en":"userLogin","data":{}}', 'SxInpYwlulMXZBNJdcW/8n/OtxNC8O9V4kxrG21etyc='],
    ['0123456789abcdef', 'fedcba9876543210', 'héllo', 'awWg8v3YOn8o1JuRHEhE3w=='],
  ];

  test('matches OpenSSL both ways', () => {
    for (const [key, iv, plain, b64] of vectors) {
      const c = createCipher(key, iv);
      assert.equal(c.encrypt(plain), b64);
      assert.equal(c.decrypt(b64), plain);
    }
  });

  test('refuses bad keys and bad cipher text', () => {
    assert.throws(() => createCipher('short', 'MarigoldLocalIV0'), /Key/);
    assert.throws(() => createCipher('0123456789abcdef', 'short'), /Key/);
    const c = createCipher('0123456789abcdef', 'fedcba9876543210');
    const other = createCipher('0123456789abcdeX', 'fedcba9876543210');
    for (const bad of ['', 'not base64!', 'YWJj', 'awWg8v3YOn8o1JuRHEhE3w', 'x'.repeat(8)]) {
      assert.throws(() => c.decrypt(bad), undefined, bad);
    }
    assert.throws(() => other.decrypt('awWg8v3YOn8o1JuRHEhE3w=='), 'wrong key breaks the padding');
    assert.throws(() => c.encrypt(''), /plainText/);
    assert.equal(c.decrypt(c.encrypt('\ufeffkept')), 'kept', 'a leading byte-order mark is dropped');
  });
});

describe('the request table', () => {
  const refusal = (en, data) => {
    try {
      validateRequest(en, data);
    } catch (e) {
      return e.message;
    }
    return null;
  };

  test('a null is a missing field, keys it does not name are ignored, fallbacks fill in', () => {
    assert.deepEqual(validateRequest('selectTableAndJoin', { ms: 2, bv: 100, gameType: null, modeType: 4 }), { ms: 2, bv: 100 });
    assert.deepEqual(validateRequest('userLogin', { playerId: 'dev-1', userName: null }),
      { playerId: 'dev-1', userName: '', isFacebook: false, gameVersion: '', fid: '' });
    assert.deepEqual(validateRequest('MUK', { auto: true, kukari: 'x' }), { auto: true, kukari: 'x' }, 'an echo is taken as it is');
    assert.deepEqual(validateRequest('errorOnTurn', [1, 2, 3, 4]), [1, 2, 3, 4]);
  });

  test('the first wrong field in the table\'s order, and its first failing check, name the error', () => {
    const cases = [
      ['selectTableAndJoin', { ms: null, bv: 100 }, 'Invalid request: "ms" is missing.'],
      ['selectTableAndJoin', { bv: 'x', ms: 9 }, 'Invalid request: "ms" must be 2 to 4.'],
      ['selectTableAndJoin', { kukariColor: 9, ms: 2 }, 'Invalid request: "bv" is missing.'],
      ['selectTableAndJoin', JSON.parse('{"__proto__": {"ms": 2}, "bv": 100}'), 'Invalid request: "ms" is missing.'],
      ['userRegister', { userName: 'x'.repeat(21), firstName: '' }, 'Invalid request: "userName" is too long.'],
      ['userRegister', { userName: 'ab' }, 'Username must be 3 to 20 letters, digits, dots, dashes or underscores.'],
      ['changePassword', { username: 'a\u0007b' }, 'Invalid request: "username" has control characters.'],
      ['joinPrivateTable', { privateTableCode: '012345' }, 'Please enter a six-digit room code.'],
      ['tableChat', { message: 'e-07' }, 'This message cannot be sent.'],
      ['benchStream', { count: 1.5, size: 1 }, '"count" must be a whole number from 1 to 1000000.'],
    ];
    for (const [en, data, message] of cases) assert.equal(refusal(en, data), message, `${en} ${JSON.stringify(data)}`);
    for (const [en, data] of [['joinPrivateTable', { privateTableCode: '123456' }], ['tableChat', { message: `c-${'é'.repeat(80)}` }],
      ['check_kukari', { si: 0, si2: 3, dvp1: [4], dvp2: [-1] }]]) {
      assert.equal(refusal(en, data), null, `${en} ${JSON.stringify(data)}`);
    }
  });
});

describe('malformed requests', () => {
  let t;
  before(async () => { t = await startServer({ maxPayloadBytes: 16384 }); });
  after(async () => { await t.close(); });

  test('get an error reply each, and the server keeps serving', async () => {
    const c = await t.connect();
    const cases = [
      ['a string', 'userLogin', /must be an object/],
      ['a number', 42, /must be an object/],
      ['an array', [{ en: 'userLogin', data: {} }], /must be an object/],
      ['null', null, /must be an object/],
      ['no en', { data: {} }, /"en" must name an event/],
      ['en a number', { en: 7, data: {} }, /"en" must name an event/],
      ['en with odd characters', { en: '../userLogin', data: {} }, /"en" must name an event/],
      ['en far too long', { en: 'a'.repeat(5000), data: {} }, /"en" must name an event/],
      ['data an array', { en: 'userLogin', data: [] }, /"data" must be an object/],
      ['data a string', { en: 'userLogin', data: '{}' }, /"data" must be an object/],
      ['too many fields', { en: 'userLogin', data: Object.fromEntries([...Array(100)].map((_, i) => [`k${i}`, i])) }, /too many fields/],
      ['playerId a number', { en: 'userLogin', data: deviceLogin(12345) }, /"playerId" must be text/],
      ['playerId missing', { en: 'userLogin', data: { isFacebook: false } }, /"playerId" is missing/],
      ['playerId a path', { en: 'userLogin', data: deviceLogin('../../etc/passwd') }, /not a valid id/],
      ['isFacebook a text', { en: 'userLogin', data: deviceLogin('dev-1', { isFacebook: 'yes' }) }, /"isFacebook" must be true or false/],
      ['huge userName', { en: 'userLogin', data: deviceLogin('dev-1', { userName: 'x'.repeat(10000) }) }, /"userName" is too long/],
      ['control characters', { en: 'userLogin', data: deviceLogin('dev-1', { userName: 'a\u0000b' }) }, /control characters/],
      ['unknown event', { en: 'makeMeRich', data: {} }, /^Unknown request\.$/],
      ['inherited name', { en: 'constructor', data: {} }, /^Unknown request\.$/],
      ['a table event before sign-in', { en: 'selectTableAndJoin', data: {} }, /Please sign in first/],
      ['a friend event', { en: 'addFriend', data: {} }, /Please sign in first|not available yet/],
    ];
    for (const [name, arg, message] of cases) {
      c.raw(arg);
      const expectedEn = arg && typeof arg === 'object' && typeof arg.en === 'string' && /^[A-Za-z_]{1,40}$/.test(arg.en) ? arg.en : 'error';
      const r = await c.next(expectedEn);
      assert.equal(r.status, 'error', name);
      assert.match(r.message, message, name);
    }
    assert.equal(c.socket.connected, true);
    assert.equal(t.server.store.db.prepare('SELECT COUNT(*) n FROM users').get().n, 0, 'nothing was stored');
    assert.equal((await signIn(c, 'device-after-junk')).status, 'Success');
  });

  test('a message over the payload limit closes only that connection', async () => {
    const big = await t.connect();
    const closed = new Promise((r) => big.socket.once('disconnect', r));
    big.send('userLogin', deviceLogin('dev-big', { userName: 'x'.repeat(20000) }));
    await closed;
    const next = await t.connect();
    assert.equal((await signIn(next, 'device-after-big')).status, 'Success');
  });

  test('"hb" is accepted and answered by nothing', async () => {
    const c = await t.connect();
    c.socket.emit('hb', {});
    c.socket.emit('hb');
    await signIn(c, 'device-hb');
    assert.deepEqual(c.inbox, []);
    assert.equal(c.socket.connected, true);
  });

  test('the raw WebSocket transport works as the C++ client uses it', async () => {
    const ws = new WebSocket(`ws://127.0.0.1:${t.port}/socket.io/?EIO=4&transport=websocket`);
    const frames = [];
    let wake = null;
    ws.on('message', (m) => { frames.push(m.toString()); wake?.(); });
    const nextFrame = async (pred) => {
      for (;;) {
        const at = frames.findIndex(pred);
        if (at >= 0) return frames.splice(at, 1)[0];
        await new Promise((r) => { wake = r; });
      }
    };
    const open = JSON.parse((await nextFrame((f) => f.startsWith('0'))).slice(1));
    assert.equal(open.maxPayload, 16384);
    assert.ok(open.pingInterval > 0);
    ws.send('40');
    assert.match(await nextFrame((f) => f.startsWith('40')), /^40\{"sid":/);
    ws.send(`42${JSON.stringify(['req', { en: 'userLogin', data: deviceLogin('device-raw') }])}`);
    const [event, msg] = JSON.parse((await nextFrame((f) => f.startsWith('42["res",{"en":"userLogin"'))).slice(2));
    assert.equal(event, 'res');
    assert.equal(msg.data.playerId, 'device-raw');
    ws.close();
  });

  test('a web page from another origin cannot open a connection', async () => {
    const tryOrigin = (origin) => new Promise((resolve) => {
      const ws = new WebSocket(`ws://127.0.0.1:${t.port}/socket.io/?EIO=4&transport=websocket`, origin ? { origin } : {});
      ws.on('message', () => { ws.close(); resolve('open'); });
      ws.on('unexpected-response', (req, res) => resolve(res.statusCode));
      ws.on('error', () => resolve('error'));
    });
    for (const origin of ['http://evil.example', 'http://127.0.0.1.evil.example', 'null']) {
      const r = await tryOrigin(origin);
      assert.ok(typeof r === 'number' && r >= 400 && r < 500, `${origin}: ${r}`);
    }
    assert.equal(await tryOrigin(`http://127.0.0.1:${t.port}`), 'open');
    assert.equal(await tryOrigin(null), 'open');
  });
});

describe('encrypted mode', () => {
  let t;
  before(async () => { t = await startServer({ encrypt: true }); });
  after(async () => { await t.close(); });

  test('requests and replies travel as {"data": Base64} both ways', async () => {
    const c = await t.connect();
    const rawReplies = [];
    c.socket.on('res', (arg) => rawReplies.push(arg));
    const r = await signIn(c, 'device-secret');
    assert.equal(r.status, 'Success');
    assert.equal(r.data.playerId, 'device-secret');
    assert.ok(rawReplies.length >= 3);
    for (const arg of rawReplies) {
      assert.deepEqual(Object.keys(arg), ['data']);
      assert.match(arg.data, /^[A-Za-z0-9+/]+={0,2}$/);
    }
    const decrypted = rawReplies.map((arg) => JSON.parse(t.cipher.decrypt(arg.data)));
    assert.deepEqual(decrypted.find((m) => m.en === 'userLogin'), r);
  });

  test('plain or broken messages get an encrypted error reply', async () => {
    const c = await t.connect();
    const cases = [
      ['a plain envelope', { en: 'userLogin', data: deviceLogin('dev-plain') }, /encrypted message was expected/],
      ['not Base64', { data: '***' }, /could not be decrypted/],
      ['another key', { data: createCipher('0123456789abcdef0123456789abcdef', 'MarigoldLocalIV0').encrypt('{"en":"x"}') }, /could not be decrypted/],
      ['not JSON inside', { data: t.cipher.encrypt('hello') }, /not JSON/],
    ];
    for (const [name, arg, message] of cases) {
      c.raw(arg);
      const reply = await c.next('error');
      assert.equal(reply.status, 'error', name);
      assert.match(reply.message, message, name);
    }
    assert.equal(t.server.store.findByPlayerId('dev-plain'), undefined);
  });
});
