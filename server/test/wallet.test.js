import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { barrier, startServer, signIn } from './harness.js';
import { userRow } from './tablekit.js';

const bank = { hoderName: 'Asha Rao', bankName: 'State Bank', bankAcNum: '123456789012', ifsc: 'SBIN0001234' };
const noBank = { hoderName: '', bankName: '', bankAcNum: '', ifsc: '' };
const kycOf = async (t, playerId) => {
  const c = await t.connect();
  return (await signIn(c, playerId)).data.config.kyc;
};

describe('KYC details', () => {
  let t;
  before(async () => { t = await startServer(); });
  after(async () => { await t.close(); });

  test('accepted details are stored sealed, never logged, and come back in the sign-in config', async () => {
    for (const [name, details] of [
      ['bank and Paytm', { ...bank, paytmNumber: '9876543210' }],
      ['Paytm alone', { ...noBank, paytmNumber: '9876543210' }],
      ['bank alone', { ...bank, paytmNumber: '' }],
      ['IFSC with letters at the end', { ...bank, ifsc: 'HDFC0ab12CD', paytmNumber: '' }],
    ]) {
      const id = `device-kyc-${name.replace(/\W/g, '')}`;
      const c = await t.connect();
      const login = await signIn(c, id);
      assert.deepEqual(login.data.config.kyc, { ...noBank, paytmNumber: '' }, 'empty before');
      const r = await c.request('paytmKyc', { userId: login.data._id, ...details });
      assert.deepEqual([r.status, r.message], ['Success', 'KYC Details updated successfully!'], name);
      assert.deepEqual(r.data, details);
      assert.deepEqual(await kycOf(t, id), details, name);
    }
    const rows = t.server.store.db.prepare('SELECT sealed FROM kyc').all().map((r) => r.sealed).join('\n');
    const logs = t.logs.join('\n');
    for (const secret of ['123456789012', '9876543210', 'SBIN0001234', 'Asha Rao']) {
      assert.equal(rows.includes(secret), false, `${secret} is not in the database in clear`);
      assert.equal(logs.includes(secret), false, `${secret} is not logged`);
    }
  });

  test('refusals are clear errors and keep the details on record', async () => {
    const c = await t.connect();
    const login = await signIn(c, 'device-kyc-refused');
    const userId = login.data._id;
    const onRecord = { ...bank, paytmNumber: '9876543210' };
    assert.equal((await c.request('paytmKyc', { userId, ...onRecord })).status, 'Success');
    for (const [change, message] of [
      [{ bankName: '' }, 'Please fill all four bank details (name, bank, account number, IFSC), or none of them.'],
      [{ hoderName: '   ' }, 'Please fill all four bank details (name, bank, account number, IFSC), or none of them.'],
      [{ ...noBank, paytmNumber: '' }, 'Please enter your bank details or a Paytm number.'],
      [{ bankAcNum: '12345678' }, 'Account number must be 9 to 18 digits.'],
      [{ bankAcNum: '1234567890123456789' }, 'Account number must be 9 to 18 digits.'],
      [{ bankAcNum: '12345678901a' }, 'Account number must be 9 to 18 digits.'],
      [{ bankAcNum: ' 123456789012' }, 'Account number must be 9 to 18 digits.'],
      [{ ifsc: 'sbin0001234' }, 'IFSC code must be 4 capital letters, then 0, then 6 letters or digits.'],
      [{ ifsc: 'SBIN1001234' }, 'IFSC code must be 4 capital letters, then 0, then 6 letters or digits.'],
      [{ ifsc: 'SBIN000123' }, 'IFSC code must be 4 capital letters, then 0, then 6 letters or digits.'],
      [{ ifsc: 'SBIN000123-' }, 'IFSC code must be 4 capital letters, then 0, then 6 letters or digits.'],
      [{ paytmNumber: '987654321' }, 'Paytm number must be 10 digits.'],
      [{ paytmNumber: '+919876543210' }, 'Paytm number must be 10 digits.'],
      [{ hoderName: 'A\u0000B' }, 'Invalid request: "hoderName" has control characters.'],
      [{ bankAcNum: 123456789012 }, 'Invalid request: "bankAcNum" must be text.'],
      [{ userId: 'someone-else' }, 'This request is not for your account.'],
    ]) {
      const r = await c.request('paytmKyc', { userId, ...onRecord, ...change });
      assert.deepEqual([r.status, r.message], ['error', message], JSON.stringify(change));
    }
    const missingUser = await c.request('paytmKyc', { ...onRecord });
    assert.deepEqual([missingUser.status, missingUser.message], ['error', 'Invalid request: "userId" is missing.']);
    assert.deepEqual(await kycOf(t, 'device-kyc-refused'), onRecord);
  });
});

describe('withdrawals', () => {
  let t;
  before(async () => { t = await startServer({ withdrawal: { maxPerRequest: 3000, maxPerDay: 4000 } }); });
  after(async () => { await t.close(); });

  async function player(playerId, details = { ...bank, paytmNumber: '' }) {
    const c = await t.connect();
    const login = await signIn(c, playerId);
    if (details) assert.equal((await c.request('paytmKyc', { userId: login.data._id, ...details })).status, 'Success');
    return { c, userId: login.data._id };
  }
  const chipsOf = (id) => userRow(t, id).chips;
  const status = async () => (await (await t.admin('GET', 'status')).json()).money;
  const decide = (id, decision) => t.admin('POST', 'withdrawals', { id, decision });

  test('refused requests change nothing', async () => {
    const { c, userId } = await player('device-wd-refused');
    const chips = chipsOf('device-wd-refused');
    for (const [data, message] of [
      [{ amount: 0, type: 'bank' }, 'Please enter a whole number of coins above 0.'],
      [{ amount: -5, type: 'bank' }, 'Please enter a whole number of coins above 0.'],
      [{ amount: 10.5, type: 'bank' }, 'Please enter a whole number of coins above 0.'],
      [{ amount: '100', type: 'bank' }, 'Please enter a whole number of coins above 0.'],
      [{ type: 'bank' }, 'Please enter a whole number of coins above 0.'],
      [{ amount: 100, type: 'Bank' }, 'Please choose bank or paytm.'],
      [{ amount: 100, type: 'upi' }, 'Please choose bank or paytm.'],
      [{ amount: 100, type: 'paytm' }, 'Please fill your Paytm number in KYC first.'],
      [{ amount: 3001, type: 'bank' }, 'At most 3000 coins can be withdrawn at once.'],
      [{ amount: 100, type: 'bank', userId: 'f'.repeat(24) }, 'This request is not for your account.'],
    ]) {
      const r = await c.request('paytmWithDrawReq', { userId, ...data });
      assert.deepEqual([r.status, r.message], ['error', message], JSON.stringify(data));
    }
    t.server.store.db.prepare('UPDATE users SET chips = 50 WHERE player_id = ?').run('device-wd-refused');
    const poor = await c.request('paytmWithDrawReq', { userId, amount: 51, type: 'bank' });
    assert.equal(poor.message, 'Withdraw coins needs to be equal or less than your account balance');
    t.server.store.db.prepare('UPDATE users SET chips = ? WHERE player_id = ?').run(chips, 'device-wd-refused');
    assert.equal(chipsOf('device-wd-refused'), chips);
    assert.equal(t.server.store.db.prepare('SELECT COUNT(*) n FROM withdrawals').get().n, 0);
    const none = await player('device-wd-nokyc', null);
    const r = await none.c.request('paytmWithDrawReq', { userId: none.userId, amount: 10, type: 'bank' });
    assert.equal(r.message, 'Please fill your bank details in KYC first.');
  });

  test('held, one at a time, then rejected and refunded or approved and paid out, the player told each time', async () => {
    const id = 'device-wd-flow';
    const { c, userId } = await player(id, { ...bank, paytmNumber: '9876543210' });
    const chips = chipsOf(id);
    const before = await status();
    const r = await c.request('paytmWithDrawReq', { userId, amount: 1000, type: 'paytm' });
    assert.deepEqual([r.status, r.data.amount, r.data.type, r.data.status, r.data.chips], ['Success', 1000, 'paytm', 'pending', chips - 1000]);
    const push = await c.next('paytmBlcUpdate');
    assert.equal(push.data.chips, chips - 1000);
    assert.match(push.message, /pending/);
    assert.equal(chipsOf(id), chips - 1000);
    let money = await status();
    assert.equal(money.heldWithdrawals, before.heldWithdrawals + 1000);
    assert.equal(money.difference, 0);

    const second = await c.request('paytmWithDrawReq', { userId, amount: 10, type: 'bank' });
    assert.deepEqual([second.status, second.message], ['error', 'A withdrawal is already pending. Please wait until it is done.']);
    const kyc = await c.request('paytmKyc', { userId, ...bank, paytmNumber: '1111111111' });
    assert.equal(kyc.message, 'Your details cannot change while a withdrawal is pending.');

    const list = await (await t.admin('GET', 'withdrawals')).json();
    assert.deepEqual(list.pending.map((w) => [w.playerId, w.amount, w.type]), [[id, 1000, 'paytm']]);
    assert.equal(JSON.stringify(list).includes('9876543210'), false, 'the list shows no payout details');
    assert.equal((await t.admin('POST', 'withdrawals', { id: r.data.id, decision: 'approve' }, 'wrong-token-0123456789')).status, 401);
    assert.equal((await decide(r.data.id, 'maybe')).status, 400);
    assert.equal((await decide(999999, 'reject')).status, 404);

    const rejected = await decide(r.data.id, 'reject');
    assert.equal(rejected.status, 200);
    assert.deepEqual((await rejected.json()).withdrawal.status, 'rejected');
    const refund = await c.next('paytmBlcUpdate');
    assert.equal(refund.data.chips, chips);
    assert.match(refund.message, /rejected/);
    assert.equal((await decide(r.data.id, 'approve')).status, 409, 'decided once');
    assert.equal(chipsOf(id), chips);
    money = await status();
    assert.deepEqual([money.heldWithdrawals, money.paidOut, money.difference], [before.heldWithdrawals, before.paidOut, 0]);

    const again = await c.request('paytmWithDrawReq', { userId, amount: 3000, type: 'bank' });
    assert.equal(again.status, 'Success');
    await c.next('paytmBlcUpdate');
    assert.equal((await decide(again.data.id, 'approve')).status, 200);
    const paid = await c.next('paytmBlcUpdate');
    assert.equal(paid.data.chips, chips - 3000);
    assert.match(paid.message, /approved/);
    money = await status();
    assert.deepEqual([money.heldWithdrawals, money.paidOut, money.difference], [before.heldWithdrawals, before.paidOut + 3000, 0]);
    assert.equal(chipsOf(id), chips - 3000);

    // A rejected request does not count towards the day's cap, an approved one does.
    const over = await c.request('paytmWithDrawReq', { userId, amount: 1001, type: 'bank' });
    assert.deepEqual([over.status, over.message], ['error', 'At most 4000 coins can be withdrawn a day; 1000 are left today.']);
    const fits = await c.request('paytmWithDrawReq', { userId, amount: 1000, type: 'bank' });
    assert.equal(fits.status, 'Success');
    await barrier(c);
    assert.equal((await decide(fits.data.id, 'approve')).status, 200);
    // The day's 4000 are used up; the next UTC day starts a new allowance.
    t.clock.advance(24 * 3600 * 1000);
    assert.equal((await c.request('paytmWithDrawReq', { userId, amount: 500, type: 'bank' })).status, 'Success');
  });
});

test('KYC details are still readable after a restart, and a row moved to another player is not', async () => {
  const fs = await import('node:fs');
  const first = await startServer();
  const { dataDir, secrets } = first;
  const details = { ...bank, paytmNumber: '9876543210' };
  try {
    for (const id of ['device-kyc-keep', 'device-kyc-other']) {
      const c = await first.connect();
      const login = await signIn(c, id);
      if (id === 'device-kyc-keep') await c.request('paytmKyc', { userId: login.data._id, ...details });
    }
  } finally {
    await first.server.close();
  }
  const t = await startServer({}, { dataDir, secrets });
  try {
    assert.deepEqual(await kycOf(t, 'device-kyc-keep'), details);
    const db = t.server.store.db;
    const [keep, other] = ['device-kyc-keep', 'device-kyc-other'].map((id) => userRow(t, id).id);
    db.prepare('INSERT INTO kyc (user_id, sealed, has_bank, has_paytm, updated_ms) SELECT ?, sealed, 1, 1, 0 FROM kyc WHERE user_id = ?')
      .run(other, keep);
    assert.deepEqual(await kycOf(t, 'device-kyc-other'), { ...noBank, paytmNumber: '' });
    assert.ok(t.logs.some((l) => l.includes('cannot be opened')));
  } finally {
    await t.close();
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
});
