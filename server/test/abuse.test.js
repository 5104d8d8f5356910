// Hostile clients: codes tried one after another, guesses sent together, chat that rejoins to reset its
// interval, tables left behind, profiles made by the thousand. Each limit is set low here; the other
// tests run with them raised (harness.js).
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { barrier, deviceLogin, disconnect, onPostgres, signIn, startServer } from './harness.js';
import { seated, userRow } from './tablekit.js';
import { codeSpace, pickCode } from '../src/tables.js';

const minute = 60 * 1000;

function createPrivate(c, ms = 2) {
  c.send('createPrivateTable', { gameType: 'ludo', type: 'normal', modeType: 4, bv: 100, ms, kukariColor: 0 });
  return c.next('GT');
}
// The "GT" that seats the player, or the refusal.
async function joinCode(c, code) {
  c.inbox.length = 0;
  c.send('joinPrivateTable', { privateTableCode: Number(code) });
  await barrier(c);
  return c.inbox.find((m) => m.en === 'GT' || m.en === 'joinPrivateTable');
}
// A code that names no open table (codes are drawn from 100000 up).
const unusedCode = (t) => {
  for (let n = 999999; ; n--) if (![...t.server.app.tables.tables.values()].some((x) => x.code === String(n))) return n;
};

describe('room codes', () => {
  const limits = { roomCodes: { windowSeconds: 60, maxPauseSeconds: 600 } };

  test('every code the player may not join gets the same refusal', async () => {
    const t = await startServer();
    try {
      const host = await seated(t, 'device-rc-host');
      const full = (await createPrivate(host)).data.privateTableCode;
      const guest = await seated(t, 'device-rc-guest');
      await joinCode(guest, full); // the table is full and counting down
      const host2 = await seated(t, 'device-rc-host2');
      const guest2 = await seated(t, 'device-rc-guest2');
      const started = (await createPrivate(host2)).data.privateTableCode;
      await joinCode(guest2, started);
      t.clock.advance(t.config.tables.startCountdownSeconds * 1000);
      await host2.next('UTS');
      const prober = await seated(t, 'device-rc-prober');
      const answers = [];
      for (const code of [unusedCode(t), full, started]) answers.push((await joinCode(prober, code)).message);
      assert.deepEqual(answers, Array(3).fill('No open table has this room code.'));
    } finally {
      await t.close();
    }
  });

  // Three wrong codes, then the right one; `who` signs in the second attempt: the same player on another
  // connection, another player on the same connection, another player on another connection.
  const cases = [
    { scope: 'perAccount', who: 'same player, new connection', refused: true },
    { scope: 'perAccount', who: 'other player, same connection', refused: false },
    { scope: 'perConnection', who: 'other player, same connection', refused: true },
    { scope: 'perConnection', who: 'same player, new connection', refused: false },
    { scope: 'perAddress', who: 'other player, new connection', refused: true },
  ];
  for (const { scope, who, refused } of cases) {
    test(`three wrong codes ${scope}: ${who} is ${refused ? '' : 'not '}paused`, async () => {
      const t = await startServer({ limits: { roomCodes: { ...limits.roomCodes, perAccount: 0, perConnection: 0, perAddress: 0, [scope]: 3 } } });
      try {
        const host = await seated(t, 'device-rc-owner');
        const code = (await createPrivate(host, 4)).data.privateTableCode;
        const c = await seated(t, 'device-rc-a');
        for (let i = 0; i < 3; i++) assert.equal((await joinCode(c, unusedCode(t))).message, 'No open table has this room code.');
        let next = c;
        if (who.startsWith('same player')) {
          next = await t.connect();
          await signIn(next, 'device-rc-a');
        } else if (who.endsWith('same connection')) {
          await signIn(c, 'device-rc-b');
        } else {
          next = await seated(t, 'device-rc-b');
        }
        const r = await joinCode(next, code);
        if (refused) {
          assert.match(r.message, /^Too many wrong room codes\. Please try again in 1 minute\.$/);
          assert.equal(host.seen('JT').length, 0, 'not seated');
        } else {
          assert.equal(r.en, 'GT', JSON.stringify(r));
        }
      } finally {
        await t.close();
      }
    });
  }

  test('the pause doubles with each spent allowance up to its cap, and a quiet player starts over', async () => {
    const t = await startServer({ limits: { roomCodes: { ...limits.roomCodes, perAccount: 2, perConnection: 0, perAddress: 0 } } });
    try {
      const host = await seated(t, 'device-bo-host');
      const code = (await createPrivate(host, 4)).data.privateTableCode;
      const c = await seated(t, 'device-bo');
      const spend = async () => {
        for (let i = 0; i < 2; i++) assert.equal((await joinCode(c, unusedCode(t))).message, 'No open table has this room code.');
      };
      const pausedFor = async (ms) => {
        t.clock.advance(ms - 1);
        assert.match((await joinCode(c, unusedCode(t))).message, /Too many wrong room codes/, `still paused at ${ms - 1} ms`);
        t.clock.advance(1);
      };
      await spend();
      await pausedFor(minute);
      await spend();
      await pausedFor(2 * minute);
      await spend();
      await pausedFor(4 * minute);
      await spend();
      await pausedFor(8 * minute);
      await spend();
      await pausedFor(10 * minute); // the cap
      t.clock.advance(10 * minute);
      await spend();
      await pausedFor(minute);
      assert.equal((await joinCode(c, code)).en, 'GT', 'the right code, once the pause is over');
    } finally {
      await t.close();
    }
  });
});

test('room codes: bounded work to find a free code, however many are taken', () => {
  const { first, count } = codeSpace;
  // `used` codes taken: spread at random, or all but the last one.
  const cases = [
    { used: 0, most: 1 },
    { used: 1000, most: 16 },
    { used: 40000, most: 16 },
    { used: count - 1, most: 16 + count, free: String(first + count - 1) },
    { used: count, most: 0, free: null },
  ];
  for (const { used, most, free } of cases) {
    const taken = free === undefined ? new Set() : null;
    let seed = 7;
    const random = (n) => (seed = (seed * 48271) % 2147483647) % n;
    while (taken && taken.size < used) taken.add(String(first + random(count)));
    let checks = 0;
    const isTaken = (code) => {
      checks++;
      return taken ? taken.has(code) : code !== free;
    };
    const code = pickCode(isTaken, used, random);
    if (free !== undefined) assert.equal(code, free, `${used} taken`);
    else assert.ok(code !== null && !taken.has(code) && Number(code) >= first && Number(code) < first + count);
    assert.ok(checks <= most, `${used} taken: ${checks} checks`);
  }
});

test('a closing table finds its players through an index, not by reading every player', async () => {
  const t = await startServer();
  try {
    const db = t.server.store.db;
    if (onPostgres) {
      // A handful of rows would be read whole by Postgres anyway: asked not to, it shows the index it has.
      db.prepare('SET enable_seqscan = off').run();
      const plan = db.prepare("EXPLAIN UPDATE users SET tbid = NULL WHERE tbid = 'x'").all();
      db.prepare('RESET enable_seqscan').run();
      assert.match(plan.map((r) => r['QUERY PLAN']).join('; '), /Index (Only )?Scan using users_tbid/);
      return;
    }
    const plan = db.prepare('EXPLAIN QUERY PLAN UPDATE users SET tbid = NULL WHERE tbid = ?').all('x');
    assert.match(plan.map((r) => r.detail).join('; '), /USING (COVERING )?INDEX users_tbid/);
  } finally {
    await t.close();
  }
});

test('room codes: when no code is free, creating a private table is refused at once', async () => {
  const t = await startServer();
  const { count } = codeSpace;
  codeSpace.count = 1; // a code space of one code
  try {
    const first = await seated(t, 'device-code-1');
    assert.equal((await createPrivate(first)).data.privateTableCode, String(codeSpace.first));
    const second = await seated(t, 'device-code-2');
    const r = await second.request('createPrivateTable', { ms: 2, bv: 100 });
    assert.equal(r.message, 'No room code is free just now. Please try again later.');
    assert.equal(userRow(t, 'device-code-2').tbid, null);
  } finally {
    codeSpace.count = count;
    await t.close();
  }
});

test('changePassword: guesses sent together are each counted before they are checked', async () => {
  const t = await startServer();
  try {
    const owner = await t.connect();
    await signIn(owner, 'device-pw');
    const form = { userName: 'pw_owner', firstName: 'P', lastName: 'W', email: 'pw@example.com', mobile: '9876543210',
      password: 'Right#Password1', fid: 'device-pw' };
    assert.equal((await owner.request('userRegister', form)).status, 'Success');
    // Twelve connections of the device, each signing in and guessing at once; the last guess is right.
    const sockets = [];
    for (let i = 0; i < 12; i++) sockets.push(await t.connect());
    sockets.forEach((c, i) => {
      c.send('userLogin', deviceLogin('device-pw'));
      c.send('changePassword', { username: 'pw_owner', password: i === 11 ? 'Right#Password1' : `guess-${i}`, newPassword: 'Taken#Over99' });
    });
    const answers = await Promise.all(sockets.map((c) => c.next('changePassword', 10000)));
    const count = (re) => answers.filter((a) => re.test(a.message)).length;
    assert.equal(count(/Current password is incorrect/), 5, 'five checked');
    assert.equal(count(/Too many wrong passwords/), 7, 'the rest refused unchecked');
    assert.equal(answers.some((a) => a.status === 'Success'), false);
  } finally {
    await t.close();
  }
});

test('chat: leaving and joining again does not start the interval over', async () => {
  const t = await startServer();
  try {
    const hostA = await seated(t, 'device-chat-a');
    const codeA = (await createPrivate(hostA, 4)).data.privateTableCode;
    const hostB = await seated(t, 'device-chat-b');
    const codeB = (await createPrivate(hostB, 4)).data.privateTableCode;
    const talker = await seated(t, 'device-chat-talker');
    const heard = () => hostA.seen('tableChat').length + hostB.seen('tableChat').length;
    for (const [name, codes] of [['the same table', [codeA, codeA]], ['another table', [codeA, codeB]]]) {
      const before = heard();
      await joinCode(talker, codes[0]);
      talker.send('tableChat', { message: 'hello' });
      await barrier(talker, hostA, hostB);
      for (let i = 0; i < 5; i++) {
        talker.send('leaveTable', {});
        assert.equal((await joinCode(talker, codes[(i + 1) % 2])).en, 'GT');
        talker.send('tableChat', { message: `e-${i}` });
        await barrier(talker, hostA, hostB);
      }
      assert.equal(heard() - before, 1, name);
      talker.send('leaveTable', {});
      await barrier(talker);
      t.clock.advance(2000);
    }
  } finally {
    await t.close();
  }
});

describe('private tables nobody is connected to', () => {
  const grace = 300 * 1000;
  // What happens after the table's players: `gone` who drops, and how.
  const cases = [
    { name: 'the creator disconnects', closes: true, act: async (t, a) => { await disconnect(t, a); } },
    { name: 'the creator signs in as another profile on the same connection', closes: true,
      act: async (t, a) => { await signIn(a, 'device-ab-fresh'); } },
    { name: 'the creator signs out', closes: true, act: async (t, a) => { await a.request('appLogout'); } },
    { name: 'the creator comes back within the grace', closes: false,
      act: async (t, a) => {
        await disconnect(t, a);
        t.clock.advance(grace - 1000);
        await signIn(await t.connect(), 'device-ab-a');
      } },
    { name: 'one of two drops, the other stays', closes: false,
      act: async (t, a, b) => { await disconnect(t, b); }, second: true },
    { name: 'both of two drop', closes: true,
      act: async (t, a, b) => { await disconnect(t, a); await disconnect(t, b); }, second: true },
  ];
  for (const { name, closes, act, second } of cases) {
    test(`${name}: the table ${closes ? 'closes after the grace' : 'stays'}`, async () => {
      const t = await startServer();
      try {
        const a = await seated(t, 'device-ab-a');
        const gt = (await createPrivate(a, 4)).data;
        let b;
        if (second) {
          b = await seated(t, 'device-ab-b');
          await joinCode(b, gt.privateTableCode);
        }
        await act(t, a, b);
        const tables = t.server.app.tables;
        const openAt = (ms) => {
          t.clock.advance(ms);
          return tables.tables.has(gt._id);
        };
        assert.equal(openAt(grace - 1000), true, 'open during the grace');
        assert.equal(openAt(2 * grace), !closes);
        const stored = t.server.store.loadTables().some((x) => x.id === gt._id);
        assert.equal(stored, !closes, 'the database agrees');
        if (closes) {
          assert.equal(userRow(t, 'device-ab-a').tbid, null);
          assert.equal(userRow(t, 'device-ab-a').chips, t.config.startingBalances.chips, 'nothing was staked');
          const late = await seated(t, 'device-ab-late');
          assert.equal((await joinCode(late, gt.privateTableCode)).message, 'No open table has this room code.');
        }
      } finally {
        await t.close();
      }
    });
  }
});

describe('new profiles and device secrets', () => {
  const hour = 60 * minute;
  const tight = {
    newProfiles: { perConnection: 3, perAddress: 5, windowSeconds: 3600, maxPauseSeconds: 86400 },
    deviceSecrets: { perConnection: 3, perAddress: 5, windowSeconds: 60, maxPauseSeconds: 3600 },
  };

  test('new profiles are limited per connection and per address; known players still sign in', async () => {
    const t = await startServer({ limits: tight });
    try {
      const c = await t.connect();
      for (let i = 0; i < 3; i++) assert.equal((await signIn(c, `device-np-${i}`)).status, 'Success');
      const refused = await c.request('userLogin', deviceLogin('device-np-3'));
      assert.match(refused.message, /^Too many new profiles from this device\. Please try again in 60 minutes\.$/);
      assert.equal(t.server.store.findByPlayerId('device-np-3'), undefined, 'no profile made');
      assert.equal((await signIn(c, 'device-np-0')).status, 'Success', 'a known profile signs in');
      // Registration on a connection not signed in makes a profile too.
      const form = { userName: 'np_reg', firstName: 'N', lastName: 'P', email: 'np@example.com', mobile: '9876543210',
        password: 'Secret#1234', fid: 'device-np-reg' };
      // Other connections of the address: two more, then the address is paused too.
      const others = [];
      for (let i = 0; i < 3; i++) others.push(await t.connect());
      assert.equal((await others[0].request('userRegister', form)).status, 'Success');
      assert.equal((await signIn(others[1], 'device-np-5')).status, 'Success');
      assert.match((await others[2].request('userLogin', deviceLogin('device-np-6'))).message, /Too many new profiles/);
      t.clock.advance(hour);
      assert.equal((await signIn(others[2], 'device-np-6')).status, 'Success', 'after the pause');
    } finally {
      await t.close();
    }
  });

  test('wrong device secrets are limited per connection and per address', async () => {
    const t = await startServer({ limits: tight });
    try {
      const owner = await t.connect();
      await signIn(owner, 'device-ds');
      const thief = await t.connect();
      const guess = (c, secret = 'not-the-secret') => c.request('userLogin', deviceLogin('device-ds', { deviceSecret: secret }));
      for (let i = 0; i < 3; i++) assert.equal((await guess(thief)).message, 'This account is signed in on another device.');
      assert.match((await guess(thief)).message, /^Too many sign-in attempts\. Please try again in 1 minute\.$/);
      assert.match((await guess(thief, t.secrets.get('device-ds'))).message, /Too many sign-in attempts/, 'not even the right one is checked');
      assert.equal((await signIn(owner, 'device-ds')).status, 'Success', 'another connection still signs in');
      const second = await t.connect();
      for (let i = 0; i < 2; i++) assert.equal((await guess(second)).message, 'This account is signed in on another device.');
      assert.match((await guess(second)).message, /Too many sign-in attempts/, 'the address has had five');
      assert.equal((await signIn(await t.connect(), 'device-ds-new')).status, 'Success', 'new profiles are another allowance');
      t.clock.advance(minute);
      assert.equal((await signIn(thief, 'device-ds')).status, 'Success', 'after the pause');
    } finally {
      await t.close();
    }
  });
});
