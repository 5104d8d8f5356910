// After a result the table plays on only with the players who said they are back ("RJT"); the others
// leave without paying. And a player who is still seated somewhere is told where.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { barrier, disconnect, signIn, startServer } from './harness.js';
import { drive, join, privatePair, seated, tableOf, userRow, winNow } from './tablekit.js';

const stake = 100;

describe('the next game', () => {
  let t;
  before(async () => { t = await startServer(); });
  after(async () => { await t.close(); });

  test('only the player who came back plays again and pays; the other leaves unpaid as "notBack"', async () => {
    const a = await seated(t, 'device-again-a');
    const b = await seated(t, 'device-again-b');
    await join(a, 4, stake);
    await join(b, 4, stake);
    const table = tableOf(t, 'device-again-a');
    t.server.app.tables.fillNow(table.id);
    t.clock.advance(t.config.tables.startCountdownSeconds * 1000);
    await a.next('CBV');
    // Three seats one step from home: the game is over after three turns.
    for (const s of table.seats.slice(0, 3)) s.tokens = [56, 56, 56, 55];
    t.server.app.tables.queueDice(table.id, [1, 1, 1]);
    await drive(t, table, new Map([['device-again-a', a], ['device-again-b', b]]), { until: (x) => x.status === 'over' });
    const result = await a.next('userWinner');
    assert.equal(result.data.nextIn, t.config.tables.nextGameSeconds);
    assert.equal(t.config.tables.nextGameSeconds, 15);
    const chipsAfter = { a: userRow(t, 'device-again-a').chips, b: userRow(t, 'device-again-b').chips };

    a.send('RJT', { tbid: table.id });
    const gt = (await a.next('GT')).data;
    assert.equal(gt._id, table.id);
    assert.equal(gt.pv, 0);
    assert.equal('tst' in gt, false);
    for (const seat of gt.pi) {
      assert.deepEqual(seat.dvp, [-1, -1, -1, -1], 'laid out for the next game');
      assert.equal('MCount' in seat, false);
    }
    // Not everyone is back: the table waits out the pause.
    assert.deepEqual(t.server.app.tables.snapshot(table.id).seats.map((x) => x.back), [true, false, true, true]);
    assert.equal(table.pending.kind, 'nextGame');
    assert.equal(table.pending.at - t.clock.now(), t.config.tables.nextGameSeconds * 1000);

    t.clock.advance(t.config.tables.nextGameSeconds * 1000);
    const uidB = userRow(t, 'device-again-b').oid;
    assert.deepEqual((await a.next('leaveTable')).data, { uid: uidB, reason: 'notBack' });
    assert.deepEqual((await b.next('leaveTable')).data, { uid: uidB, reason: 'notBack' }, 'the leaver hears it too');
    assert.equal(userRow(t, 'device-again-b').tbid, null);
    assert.equal(table.seats[1], null);

    // The empty seat fills with a bot, and the game starts with one stake from the player who stayed.
    t.clock.advance(t.config.tables.botWaitSeconds * 1000);
    assert.equal((await a.next('JT')).data.si, 1);
    await a.next('RTS');
    t.clock.advance(t.config.tables.startCountdownSeconds * 1000);
    assert.deepEqual((await a.next('CBV')).data.s, [0, 1, 2, 3]);
    assert.equal(table.game, 2);
    assert.equal(userRow(t, 'device-again-a').chips, chipsAfter.a - stake);
    assert.equal(userRow(t, 'device-again-b').chips, chipsAfter.b, 'not charged');
    assert.equal(b.seen('CBV').length, 1, 'the leaver saw only the first game start');
    a.send('leaveTable', {});
    await a.next('leaveTable');
  });

  test('when everyone is back the next game comes at once, after the reply', async () => {
    const { ca, cb, table } = await privatePair(t, 'device-both-a', 'device-both-b');
    await winNow(t, table, ca);
    const chipsAfter = [userRow(t, 'device-both-a').chips, userRow(t, 'device-both-b').chips];
    const nextAt = table.pending.at;

    // Twice from one player changes nothing more than once.
    for (let i = 0; i < 2; i++) {
      ca.send('RJT', { tbid: table.id });
      assert.deepEqual((await ca.next('GT')).data.pi[0].dvp, [-1, -1, -1, -1]);
      assert.deepEqual([table.pending.kind, table.pending.at], ['nextGame', nextAt]);
    }
    cb.send('RJT', { tbid: table.id });
    await cb.next('GT');
    assert.deepEqual([table.pending.kind, table.pending.at], ['nextGame', t.clock.now()]);
    t.clock.advance(0);
    await ca.next('RTS');
    await cb.next('RTS');
    const order = cb.all.map((m) => m.en);
    assert.ok(order.lastIndexOf('GT') < order.lastIndexOf('RTS'), 'the "GT" goes out before the countdown');

    // Asked again during the countdown: the countdown, as on any rejoin.
    ca.send('RJT', { tbid: table.id });
    assert.equal((await ca.next('GT')).data.tst, 'RoundTimerStarted');
    t.clock.advance(t.config.tables.startCountdownSeconds * 1000);
    await ca.next('CBV');
    assert.deepEqual([userRow(t, 'device-both-a').chips, userRow(t, 'device-both-b').chips], chipsAfter.map((c) => c - stake));
    for (const c of [ca, cb]) {
      c.send('leaveTable', {});
      await c.next('leaveTable');
    }
  });

  test('a leaver or a player gone offline after coming back does not hold up the others', async () => {
    // b leaves the result: a, who is back, is the only one left and the table goes on at once.
    {
      const { ca, cb, table } = await privatePair(t, 'device-hold-a', 'device-hold-b');
      await winNow(t, table, ca);
      ca.send('RJT', { tbid: table.id });
      await ca.next('GT');
      cb.send('leaveTable', {});
      assert.equal((await ca.next('leaveTable')).data.reason, undefined, 'left by request');
      assert.equal(table.pending.at, t.clock.now());
      t.clock.advance(0);
      assert.equal(table.status, 'waiting', 'a private table waits for a second player');
      ca.send('leaveTable', {});
      await ca.next('leaveTable');
    }
    // a said so and then lost the connection: gone all the same, without paying.
    {
      const { ca, cb, table } = await privatePair(t, 'device-drop-a', 'device-drop-b');
      await winNow(t, table, ca);
      ca.send('RJT', { tbid: table.id });
      await ca.next('GT');
      await disconnect(t, ca);
      const chips = userRow(t, 'device-drop-a').chips;
      cb.send('RJT', { tbid: table.id });
      await cb.next('GT');
      t.clock.advance(0);
      assert.deepEqual((await cb.next('leaveTable')).data, { uid: userRow(t, 'device-drop-a').oid, reason: 'notBack' });
      assert.equal(userRow(t, 'device-drop-a').chips, chips);
      assert.equal(userRow(t, 'device-drop-a').tbid, null);
      cb.send('leaveTable', {});
      await cb.next('leaveTable');
    }
  });

  test('a table left over from before keeps nobody who has not said they are back', async () => {
    // Tables stored before players could say so have no marks at all.
    const { ca, cb, table } = await privatePair(t, 'device-old-a', 'device-old-b');
    await winNow(t, table, ca);
    for (const s of table.seats) if (s) delete s.back;
    cb.send('RJT', { tbid: table.id });
    await cb.next('GT');
    t.clock.advance(t.config.tables.nextGameSeconds * 1000);
    assert.equal((await cb.next('leaveTable')).data.uid, userRow(t, 'device-old-a').oid);
    assert.deepEqual(table.seats.filter(Boolean).map((s) => s.playerId), ['device-old-b']);
    cb.send('leaveTable', {});
    await cb.next('leaveTable');
  });
});

describe('a player still seated elsewhere', () => {
  let t;
  before(async () => { t = await startServer(); });
  after(async () => { await t.close(); });

  test('is refused with the table\'s id, and can leave it from the lobby', async () => {
    const first = await seated(t, 'device-twice');
    await join(first, 2, stake);
    const table = tableOf(t, 'device-twice');
    const host = await seated(t, 'device-other-host');
    host.send('createPrivateTable', { ms: 2, bv: stake });
    const code = (await host.next('GT')).data.privateTableCode;

    // The same player on a new connection, in the lobby: the sign-in names the table too.
    first.close();
    const lobby = await t.connect();
    assert.equal((await signIn(lobby, 'device-twice')).data.tbid, table.id);
    for (const [en, data] of [
      ['selectTableAndJoin', { ms: 4, bv: stake }],
      ['createPrivateTable', { ms: 2, bv: stake }],
      ['joinPrivateTable', { privateTableCode: Number(code) }],
    ]) {
      const r = await lobby.request(en, data);
      assert.equal(r.status, 'error', en);
      assert.equal(r.message, 'You are already at a table. Leave it first.', en);
      assert.deepEqual(r.data, { tbid: table.id }, en);
    }

    lobby.send('leaveTable', {});
    assert.equal((await lobby.next('leaveTable')).data.uid, userRow(t, 'device-twice').oid);
    await barrier(lobby);
    assert.equal(userRow(t, 'device-twice').tbid, null);
    assert.equal(t.server.app.tables.tables.has(table.id), false, 'a public table without players closes');
    assert.equal(tableOf(t, 'device-twice'), null);
    lobby.send('joinPrivateTable', { privateTableCode: Number(code) });
    assert.equal((await lobby.next('GT')).data.privateTableCode, code);
  });
});
