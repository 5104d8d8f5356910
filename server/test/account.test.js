import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { barrier, startServer, signIn, deviceLogin } from './harness.js';

describe('sign-in', () => {
  let t;
  before(async () => { t = await startServer(); });
  after(async () => { await t.close(); });

  test('the first device sign-in creates the profile, the next one reloads it', async () => {
    const c = await t.connect();
    const first = await c.request('userLogin', deviceLogin('device-aaaa-0001'));
    assert.equal(first.status, 'Success');
    assert.match(first.token, /^[A-Za-z0-9_-]{20,}$/);
    const d = first.data;
    assert.match(d._id, /^[0-9a-f]{24}$/);
    assert.equal(d.playerId, 'device-aaaa-0001');
    assert.equal(d.userName, `Guest${d.userId}`);
    assert.equal(d.chips, t.config.startingBalances.chips);
    assert.equal(d.diamonds, t.config.startingBalances.diamonds);
    assert.equal(d.level, 0);
    assert.equal(d.exp, 0);
    assert.equal(d.nexp, t.config.levels[0].endExp);
    assert.equal(d.country, 'in');
    assert.equal(d.isGameReg, 0);
    assert.equal(d.dailyRewardsTime, 0);
    assert.equal(d.ult, 'login');
    assert.equal(d.pp, 'pictures/device-aaaa-0001');
    assert.equal('tbid' in d, false, 'no table to rejoin');
    assert.deepEqual(Object.keys(d.config), ['av', 'iv', 'isPaytm', 'privateBet', 'payout', 'kyc']);
    assert.deepEqual(d.config.privateBet, t.config.privateBet);
    // The split the tables pay, so the prize the client shows is the prize paid.
    assert.deepEqual(d.config.payout, { 2: [90], 3: [60, 30], 4: [50, 30, 10] });
    assert.deepEqual(d.config.payout, t.config.tables.payout);
    assert.deepEqual(Object.keys(d.config.kyc), ['hoderName', 'bankName', 'bankAcNum', 'ifsc', 'paytmNumber']);
    // The lobby gets the admin text and the offers right after.
    assert.deepEqual((await c.next('updateAdminMassage')).data, { msg: t.config.maintenance.message, MM: false });
    assert.equal((await c.next('tableList')).data.length, t.config.tableOffers.length);
    c.close();

    // Spend something so the reload must come from the database, not from the defaults.
    const spender = await t.connect();
    await signIn(spender, 'device-aaaa-0001');
    await spender.request('diamondsPurchaseChips', { purchase_id: t.config.exchangeOffers[0]._id });
    spender.close();

    const again = await t.connect();
    const second = await again.request('userLogin', deviceLogin('device-aaaa-0001'));
    assert.equal(second.data._id, d._id);
    assert.equal(second.data.userId, d.userId);
    assert.equal(second.data.diamonds, d.diamonds - t.config.exchangeOffers[0].diamonds);
    assert.notEqual(second.token, first.token);
    assert.equal(t.server.store.db.prepare('SELECT COUNT(*) n FROM users').get().n, 1);
  });

  test('a player still seated at a table gets its "tbid"', async () => {
    const c = await t.connect();
    const r = await c.request('userLogin', deviceLogin('device-seated'));
    t.server.store.setTable(t.server.store.findByPlayerId('device-seated').id, 'table-42');
    const again = await c.request('userLogin', deviceLogin('device-seated'));
    assert.equal(r.data.tbid, undefined);
    assert.equal(again.data.tbid, 'table-42');
  });

  test('Facebook sign-in needs a token from the login emulation, for that very user', async () => {
    const fbId = t.config.facebook.testUsers[0].id;
    const fb = (extra) => deviceLogin(fbId, { isFacebook: true, userName: 'Anything I Like', ...extra });
    const c = await t.connect();

    const noToken = await c.request('userLogin', fb());
    assert.equal(noToken.status, 'error');

    const login = await (await fetch(`${t.url}/fb/login`)).json();
    assert.equal(login.user_id, fbId);
    const other = await (await fetch(`${t.url}/fb/login?user_id=${t.config.facebook.testUsers[1].id}`)).json();
    const wrongUser = await c.request('userLogin', fb({ accessToken: other.access_token }));
    assert.equal(wrongUser.status, 'error');
    const forged = await c.request('userLogin', fb({ accessToken: 'x'.repeat(43) }));
    assert.equal(forged.status, 'error');

    const ok = await c.request('userLogin', fb({ accessToken: login.access_token }));
    assert.equal(ok.status, 'Success');
    assert.equal(ok.data.isFacebook, true);
    // The name is the one the login vouches for, not the one the client typed.
    assert.equal(ok.data.userName, t.config.facebook.testUsers[0].name);

    // A device sign-in cannot take over the Facebook account by claiming its id.
    const takeover = await c.request('userLogin', deviceLogin(fbId));
    assert.equal(takeover.status, 'error');

    t.clock.advance(t.config.facebook.tokenLifetimeSeconds * 1000);
    const expired = await c.request('userLogin', fb({ accessToken: login.access_token }));
    assert.equal(expired.status, 'error');
  });

  test('a device account is bound to the secret its first sign-in issued', async () => {
    const c = await t.connect({ secrets: new Map() });
    const first = await c.request('userLogin', deviceLogin('device-secret-1'));
    const secret = first.data.deviceSecret;
    assert.match(secret, /^[A-Za-z0-9_-]{43}$/, '32 random bytes, base64url');
    const row = t.server.store.findByPlayerId('device-secret-1');
    assert.equal(row.device_secret.includes(secret), false, 'only a hash is stored');

    const again = await c.request('userLogin', deviceLogin('device-secret-1', { deviceSecret: secret }));
    assert.equal(again.status, 'Success');
    assert.equal('deviceSecret' in again.data, false, 'never sent again');

    // Someone who only knows the player id, or guesses a secret, gets nothing.
    const thief = await t.connect({ secrets: new Map() });
    for (const extra of [{}, { deviceSecret: 'A'.repeat(43) }, { deviceSecret: secret.slice(1) }]) {
      const r = await thief.request('userLogin', deviceLogin('device-secret-1', extra));
      assert.equal(r.status, 'error', JSON.stringify(extra));
      assert.equal(r.message, 'This account is signed in on another device.');
      assert.equal(r.data.deviceSecret, undefined);
    }
    const bad = await thief.request('userLogin', deviceLogin('device-secret-1', { deviceSecret: 'not a secret!' }));
    assert.equal(bad.status, 'error');
    assert.equal((await thief.request('dailyRewards', {})).message, 'Please sign in first.');
    assert.equal(c.inbox.some((m) => m.en === 'multiLogin'), false, 'the owner was not signed out');

    // An account made before secrets existed gets one on its next sign-in, once.
    t.server.store.createUser({ playerId: 'device-legacy', isFacebook: false, userName: '', firstName: '', lastName: '',
      chips: 0, diamonds: 0, deviceId: '', now: 0 });
    const legacy = await thief.request('userLogin', deviceLogin('device-legacy'));
    assert.match(legacy.data.deviceSecret, /^[A-Za-z0-9_-]{43}$/);
    assert.equal((await thief.request('userLogin', deviceLogin('device-legacy', { deviceSecret: undefined }))).message, 'This account is signed in on another device.');
  });

  test('a client older than the minimum version is sent to the update page', async () => {
    const old = await startServer({ minGameVersion: '1.2', updateUrl: 'http://127.0.0.1:9/download' });
    try {
      const c = await old.connect();
      const r = await c.request('userLogin', deviceLogin('device-old', { gameVersion: '1.1.9' }));
      assert.equal(r.status, 'error');
      assert.equal(r.message, 'Please download the new update.');
      assert.equal(r.data.url, 'http://127.0.0.1:9/download');
      const fresh = await c.request('userLogin', deviceLogin('device-old', { gameVersion: '1.10' }));
      assert.equal(fresh.status, 'Success');
    } finally {
      await old.close();
    }
  });

  test('multiLogin reaches the older connection, which then speaks for nobody', async () => {
    const a = await t.connect();
    const b = await t.connect();
    await signIn(a, 'device-twice');
    const pushed = a.next('multiLogin');
    await signIn(b, 'device-twice');
    const m = await pushed;
    assert.equal(m.message, 'You login in another device!');
    assert.equal(a.socket.connected, true, 'the old connection is not cut');

    const refused = await a.request('dailyRewards', {});
    assert.equal(refused.status, 'error');
    assert.equal(refused.message, 'Please sign in first.');
    // So are the table's requests, which only ask who sent them.
    assert.equal((await a.request('leaveTable', {})).message, 'Please sign in first.');
    assert.equal((await b.request('dailyRewards', {})).status, 'Success');
    assert.equal((await b.request('leaveTable', {})).en, 'leaveTable');

    // Signing in again on the same connection is not another device.
    await signIn(b, 'device-twice');
    await barrier(b);
    assert.equal(b.inbox.some((x) => x.en === 'multiLogin'), false);
  });

  test('appLogout signs the connection out', async () => {
    const c = await t.connect();
    await signIn(c, 'device-logout');
    const r = await c.request('appLogout', {});
    assert.equal(r.status, 'Success');
    assert.equal(r.message, 'Logout Successfully!');
    assert.equal((await c.request('viewFriends', {})).message, 'Please sign in first.');
  });
});

describe('registration and passwords', () => {
  let t;
  before(async () => { t = await startServer(); });
  after(async () => { await t.close(); });

  const form = (extra = {}) => ({
    ue: 'EN', userName: 'marigold_fan', firstName: 'Asha', lastName: 'Rao', email: 'asha.rao@example.com',
    mobile: '9876543210', password: 'Secret#Sauce42', fid: 'device-reg-0001', ult: 'login',
    det: 'android', DeviceId: 'device-reg-0001', SerialNumber: 'device-reg-0001', ...extra,
  });

  test('refuses incomplete or invalid forms', async () => {
    const c = await t.connect();
    await signIn(c, 'device-reg-0001');
    const cases = [
      [{ userName: '' }, 'Please enter username!'],
      [{ userName: 'a b' }, /Username must be/],
      [{ firstName: '' }, 'Please enter firstname!'],
      [{ lastName: undefined }, /"lastName" is missing/],
      [{ email: '' }, 'Please enter email!'],
      [{ email: '1@example.com' }, 'Please enter valid email!'],
      [{ email: 'someone@localhost' }, 'Please enter valid email!'],
      [{ mobile: '' }, 'Please enter mobile number!'],
      [{ mobile: '987654321' }, 'Please enter valid mobile number!'],
      [{ mobile: 'abcdefghij' }, 'Please enter valid mobile number!'],
      [{ mobile: 9876543210 }, /"mobile" must be text/],
      [{ password: '' }, 'Please enter password!'],
      [{ password: 'short' }, /at least 6 characters/],
      [{ password: 'p'.repeat(129) }, /"password" is too long/],
      [{ fid: '../../etc' }, /not a valid device id/],
    ];
    for (const [change, expected] of cases) {
      const r = await c.request('userRegister', form(change));
      assert.equal(r.status, 'error', JSON.stringify(change));
      if (expected instanceof RegExp) assert.match(r.message, expected);
      else assert.equal(r.message, expected);
    }
    assert.equal(t.server.store.findByPlayerId('device-reg-0001').password_hash, null, 'nothing was stored');
  });

  test('stores only a salted scrypt hash of the password', async () => {
    const c = await t.connect();
    await signIn(c, 'device-reg-0001');
    const r = await c.request('userRegister', form());
    assert.equal(r.status, 'Success', r.message);

    const row = t.server.store.findByPlayerId('device-reg-0001');
    assert.match(row.password_hash, /^scrypt\$16384\$8\$1\$[A-Za-z0-9+/=]+\$[A-Za-z0-9+/=]+$/);
    assert.equal(row.user_name, 'marigold_fan');
    assert.equal(row.email, 'asha.rao@example.com');
    assert.equal(row.is_game_reg, 1);
    t.server.store.db.pragma('wal_checkpoint(TRUNCATE)');
    for (const name of fs.readdirSync(t.dataDir)) {
      const bytes = fs.readFileSync(path.join(t.dataDir, name));
      assert.equal(bytes.includes('Secret#Sauce42'), false, `${name} holds the password in the clear`);
    }
    assert.equal(t.logs.some((l) => l.includes('Secret#Sauce42')), false, 'the password was logged');

    // Same password on another account gets another salt.
    await signIn(c, 'device-reg-0002');
    await c.request('userRegister', form({ userName: 'second_fan', email: 'b@example.com', fid: 'device-reg-0002' }));
    assert.notEqual(t.server.store.findByPlayerId('device-reg-0002').password_hash, row.password_hash);

    const signedIn = await signIn(c, 'device-reg-0001');
    assert.equal(signedIn.data.userName, 'marigold_fan');
    assert.equal(signedIn.data.firstName, 'Asha');
  });

  test('refuses a taken username or e-mail and a second registration of a device', async () => {
    const c = await t.connect();
    const cases = [
      [form({ fid: 'device-reg-0003', userName: 'MARIGOLD_FAN', email: 'c@example.com' }), 'This username is already taken.'],
      [form({ fid: 'device-reg-0003', userName: 'third_fan', email: 'Asha.Rao@example.com' }), 'This email is already registered.'],
      [form({ userName: 'other_name', email: 'd@example.com' }), 'This device is already registered.'],
    ];
    for (const [payload, message] of cases) {
      await signIn(c, payload.fid);
      const r = await c.request('userRegister', payload);
      assert.equal(r.status, 'error');
      assert.equal(r.message, message);
    }
  });

  test('registration: a new device id, or the signed-in connection\'s own account, never another one', async () => {
    const anon = await t.connect({ secrets: new Map() });
    const fresh = await anon.request('userRegister', form({ fid: 'device-reg-0009', userName: 'first_timer', email: 'n@example.com' }));
    assert.equal(fresh.status, 'Success', fresh.message);
    // The account has no secret yet; the device's first sign-in gets it.
    const first = await anon.request('userLogin', deviceLogin('device-reg-0009'));
    assert.match(first.data.deviceSecret, /^[A-Za-z0-9_-]{43}$/);
    assert.equal(first.data.userName, 'first_timer');

    const c = await t.connect();
    await signIn(c, 'device-reg-0010');
    const victim = await t.connect();
    await signIn(victim, 'device-reg-0011');
    const other = await c.request('userRegister', form({ fid: 'device-reg-0011', userName: 'thief', email: 't@example.com' }));
    assert.equal(other.status, 'error');
    assert.equal(other.message, 'You can only register your own account.');
    const stranger = await t.connect();
    const taken = await stranger.request('userRegister', form({ fid: 'device-reg-0011', userName: 'thief', email: 't@example.com' }));
    assert.equal(taken.message, 'This device already has an account. Please sign in first.');
    assert.equal(t.server.store.findByPlayerId('device-reg-0011').password_hash, null);
  });

  test('changePassword checks the current password and then replaces it', async () => {
    const anon = await t.connect();
    const notSignedIn = await anon.request('changePassword', { username: 'marigold_fan', password: 'Secret#Sauce42', newPassword: 'NewSecret1' });
    assert.equal(notSignedIn.message, 'Please sign in first.');

    const c = await t.connect();
    await signIn(c, 'device-reg-0001');
    const change = (password, newPassword, username = 'marigold_fan') =>
      c.request('changePassword', { username, password, newPassword });

    const wrong = await change('not-it', 'NewSecret1');
    assert.equal(wrong.status, 'error');
    assert.equal(wrong.message, 'Current password is incorrect.');
    assert.equal((await change('Secret#Sauce42', 'NewSecret1', 'someone_else')).message, 'Username does not match.');
    assert.match((await change('Secret#Sauce42', 'tiny')).message, /at least 6/);

    const ok = await change('Secret#Sauce42', 'NewSecret1');
    assert.equal(ok.status, 'Success');
    assert.equal((await change('Secret#Sauce42', 'Another22')).message, 'Current password is incorrect.');
    assert.equal((await change('NewSecret1', 'Another22')).status, 'Success');

    const guest = await t.connect();
    await signIn(guest, 'device-never-registered');
    const g = await guest.request('changePassword', { username: 'x', password: 'abcdefg', newPassword: 'abcdefgh' });
    assert.match(g.message, /no password yet/);
  });

  test('changePassword pauses after repeated wrong passwords', async () => {
    const c = await t.connect();
    await signIn(c, 'device-reg-0002');
    const attempt = (password) => c.request('changePassword', { username: 'second_fan', password, newPassword: 'Whatever99' });
    for (let i = 0; i < 5; i++) assert.equal((await attempt(`guess-${i}`)).message, 'Current password is incorrect.');
    assert.match((await attempt('Secret#Sauce42')).message, /Too many wrong passwords/);
    t.clock.advance(15 * 60 * 1000);
    assert.equal((await attempt('Secret#Sauce42')).status, 'Success');
  });
});
