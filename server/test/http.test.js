import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { startServer, signIn } from './harness.js';

const pngSignature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

function pngSize(buf) {
  assert.deepEqual(buf.subarray(0, 8), pngSignature);
  return [buf.readUInt32BE(16), buf.readUInt32BE(20)];
}

// fetch() cleans up paths, so odd ones go out byte for byte on a bare socket.
function rawGet(port, target) {
  return new Promise((resolve, reject) => {
    const s = net.connect(port, '127.0.0.1', () => s.write(`GET ${target} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n`));
    let text = '';
    s.on('data', (d) => { text += d.toString('latin1'); });
    s.on('end', () => resolve(Number(text.split(' ')[1])));
    s.on('error', reject);
  });
}

describe('HTTP pages', () => {
  let t;
  before(async () => {
    t = await startServer();
    const c = await t.connect();
    await signIn(c, 'device-pic-1');
    await signIn(c, 'odd.id:with-chars_1');
    c.close();
  });
  after(async () => { await t.close(); });

  test('reachability and privacy pages', async () => {
    const ping = await fetch(`${t.url}/ping`);
    assert.equal(ping.status, 200);
    assert.equal(await ping.text(), 'ok');
    assert.equal((await fetch(`${t.url}/ping`, { method: 'HEAD' })).status, 200);
    const privacy = await fetch(`${t.url}/privacy`);
    assert.equal(privacy.status, 200);
    assert.match(privacy.headers.get('content-type'), /^text\/html/);
    assert.match(await privacy.text(), /Privacy policy/);
    assert.equal((await fetch(`${t.url}/nothing-here`)).status, 404);
    assert.equal((await fetch(`${t.url}/ping`, { method: 'DELETE' })).status, 405);
  });

  test('profile pictures are generated for known players only, from checked ids', async () => {
    const pic = await fetch(`${t.url}/pictures/device-pic-1`);
    assert.equal(pic.status, 200);
    assert.equal(pic.headers.get('content-type'), 'image/png');
    const bytes = Buffer.from(await pic.arrayBuffer());
    assert.deepEqual(pngSize(bytes), [128, 128]);
    const same = Buffer.from(await (await fetch(`${t.url}/pictures/device-pic-1`)).arrayBuffer());
    assert.deepEqual(same, bytes, 'the same player always gets the same picture');

    const encoded = await fetch(`${t.url}/pictures/${encodeURIComponent('odd.id:with-chars_1')}?width=40&height=40`);
    assert.equal(encoded.status, 200);
    assert.deepEqual(pngSize(Buffer.from(await encoded.arrayBuffer())), [40, 40]);
    const huge = await fetch(`${t.url}/pictures/device-pic-1?width=99999`);
    assert.deepEqual(pngSize(Buffer.from(await huge.arrayBuffer())), [512, 512]);

    const refused = [
      ['/pictures/unknown-player', 404],
      ['/pictures/..%2F..%2Fetc%2Fpasswd', 400],
      ['/pictures/../../etc/passwd', 404],
      ['/pictures/%2e%2e', 404],
      ['/pictures/...', 400],
      ['/pictures/a%00b', 400],
      ['/pictures/%E0%A4%A', 400],
      ['/pictures/device-pic-1/extra', 400],
      ['/pictures/', 400],
      [`/pictures/${'a'.repeat(300)}`, 400],
    ];
    for (const [target, status] of refused) assert.equal(await rawGet(t.port, target), status, target);
  });

  test('the Facebook emulation hands out tokens and answers Graph-like requests', async () => {
    const [u1, u2] = t.config.facebook.testUsers;
    const login = await (await fetch(`${t.url}/fb/login?user_id=${u2.id}`)).json();
    assert.equal(login.user_id, u2.id);
    assert.equal(login.name, u2.name);
    assert.ok(login.expires_in > 0);
    assert.equal((await fetch(`${t.url}/fb/login?user_id=999`)).status, 404);
    assert.match(await (await fetch(`${t.url}/fb/dialog`)).text(), new RegExp(u1.name));

    const me = await fetch(`${t.url}/graph/me?fields=name&access_token=${encodeURIComponent(login.access_token)}`);
    assert.deepEqual(await me.json(), { name: u2.name, id: u2.id });
    const bad = await fetch(`${t.url}/graph/me?fields=name&access_token=nope`);
    assert.equal(bad.status, 400);
    assert.equal((await bad.json()).error.code, 190);

    const mine = await fetch(`${t.url}/graph/me/picture?type=square&height=256&width=256&access_token=${encodeURIComponent(login.access_token)}`);
    assert.deepEqual(pngSize(Buffer.from(await mine.arrayBuffer())), [256, 256]);
    const friend = await fetch(`${t.url}/graph/${u1.id}/picture?type=square&height=256&width=256`);
    assert.equal(friend.status, 200);
    assert.equal((await fetch(`${t.url}/graph/not-a-number/picture`)).status, 400);
  });
});
