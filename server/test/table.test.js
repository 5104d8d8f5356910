import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { barrier, disconnect, startServer, signIn } from './harness.js';
import { advanceToNext, drive, join, seated, tableOf, userRow } from './tablekit.js';

const start = 5000; // startingBalances.chips

// Two players at a private 2-seat table; `a` has seat 0 and the first turn.
async function privatePair(t, a, b) {
  const ca = await seated(t, a);
  const cb = await seated(t, b);
  ca.send('createPrivateTable', { gameType: 'ludo', type: 'normal', modeType: 4, bv: 100, ms: 2, kukariColor: 0 });
  const gtA = await ca.next('GT');
  const code = gtA.data.privateTableCode;
  cb.send('joinPrivateTable', { privateTableCode: Number(code) });
  const gtB = await cb.next('GT');
  await ca.next('RTS');
  t.clock.advance(10 * 1000);
  await ca.next('UTS');
  await cb.next('UTS');
  return { ca, cb, code, gtA, gtB, table: tableOf(t, a) };
}

const state = (table) => JSON.stringify(table);

describe('table requests', () => {
  let t;
  before(async () => { t = await startServer(); });
  after(async () => { await t.close(); });

  test('a private table by room code seats exactly its players, never bots', async () => {
    const ca = await seated(t, 'device-host');
    ca.send('createPrivateTable', { gameType: 'ludo', type: 'normal', modeType: 4, bv: 500, ms: 2, kukariColor: 2 });
    const gt = await ca.next('GT');
    assert.match(gt.data.privateTableCode, /^\d{6}$/);
    assert.equal(gt.data.pi[2].playerId, 'device-host', 'the chosen colour is the seat when it is free');
    assert.equal(gt.data.pi[2].pp, 'pictures/device-host', 'a seat names its picture on the image server');
    // The operator's view of the player's account, as the database holds it.
    const account = await (await t.admin('GET', 'players/device-host')).json();
    assert.equal(account.tbid, gt.data._id);
    assert.equal(account.chips, start);
    assert.equal((await t.admin('GET', 'players/nobody-here')).status, 404);
    assert.equal((await t.admin('GET', 'players/device-host', undefined, 'wrong')).status, 401);
    t.clock.advance(60 * 1000);
    await barrier(ca);
    assert.equal(ca.seen('JT').length, 0, 'no bots at a private table');

    const stranger = await seated(t, 'device-stranger');
    for (const [data, message] of [
      [{ privateTableCode: 999999 === Number(gt.data.privateTableCode) ? 999998 : 999999 }, 'No open table has this room code.'],
      [{ privateTableCode: 12345 }, 'Please enter a six-digit room code.'],
      [{ privateTableCode: 'abc' }, 'Please enter a six-digit room code.'],
      [{}, 'Please enter a six-digit room code.'],
    ]) {
      const r = await stranger.request('joinPrivateTable', data);
      assert.equal(r.status, 'error');
      assert.equal(r.message, message);
    }
    const bad = await stranger.request('createPrivateTable', { ms: 2, bv: 123 });
    assert.equal(bad.message, 'Please choose one of the listed stakes.');

    stranger.send('joinPrivateTable', { privateTableCode: gt.data.privateTableCode });
    const joined = await stranger.next('GT');
    assert.equal(joined.data.privateTableCode, gt.data.privateTableCode);
    assert.equal(joined.data.pi[0].playerId, 'device-stranger');
    assert.equal('tst' in joined.data, false, 'the countdown comes once, as "RTS"');
    assert.equal((await stranger.next('RTS')).data.rts, 10);
    assert.equal((await ca.next('JT')).data.si, 0);
    await ca.next('RTS');
    // Rejoining during the countdown tells how far it has run.
    t.clock.advance(3000);
    stranger.send('RJT', { tbid: joined.data._id });
    const counting = await stranger.next('GT');
    assert.deepEqual([counting.data.tst, counting.data.Timer], ['RoundTimerStarted', 3]);
    const late = await seated(t, 'device-late');
    const r = await late.request('joinPrivateTable', { privateTableCode: Number(gt.data.privateTableCode) });
    assert.equal(r.message, 'No open table has this room code.', 'a started table answers as an unknown code does');
  });

  test('illegal requests change nothing', async () => {
    const { ca, cb, table } = await privatePair(t, 'device-ill-a', 'device-ill-b');
    table.seats[0].tokens = [10, 56, 56, 55];
    const quietly = async (c, en, data) => {
      const was = state(table);
      c.inbox.length = 0;
      c.send(en, data);
      await barrier(c);
      assert.equal(state(table), was, `${en} ${JSON.stringify(data)}`);
      return c.inbox.filter((m) => m.en === en);
    };
    const refused = async (c, en, data, message) => {
      const replies = await quietly(c, en, data);
      assert.equal(replies.length, 1, `${en} ${JSON.stringify(data)} gets one reply`);
      assert.equal(replies[0].status, 'error');
      if (message) assert.match(replies[0].message, message);
    };

    assert.deepEqual(await quietly(cb, 'RC', {}), [], 'a roll out of turn is dropped');
    assert.deepEqual(await quietly(ca, 'MUK', { kukari: 0, wk: false }), [], 'a move before the roll');
    assert.deepEqual(await quietly(cb, 'MUK', { kukari: 0, wk: false }), [], 'a move out of turn');
    await refused(ca, 'MUK', { kukari: 'x' }, /whole number/);
    await refused(ca, 'MUK', { kukari: 4 }, /0 to 3/);
    await refused(ca, 'MUK', { kukari: 0, wk: 'yes' }, /true or false/);
    await refused(ca, 'selectTableAndJoin', { ms: 2, bv: 100 }, /already at a table/);
    await refused(ca, 'tableChat', { message: 'free text' }, /cannot be sent/);

    ca.send('RC', {});
    const rd = await ca.next('RD');
    assert.equal(rd.data.auto, false);
    assert.equal((await cb.next('RD')).data.dv, rd.data.dv);
    assert.deepEqual(await quietly(ca, 'RC', {}), [], 'a second roll in one turn');
    assert.deepEqual(await quietly(ca, 'MUK', { kukari: 1, wk: false }), [], 'a token at home cannot move');
    if (rd.data.dv !== 1) assert.deepEqual(await quietly(ca, 'MUK', { kukari: 3 }), [], 'past home');
    assert.deepEqual(await quietly(cb, 'MUK', { kukari: 0, wk: false }), [], 'not your seat');
    assert.deepEqual(await quietly(ca, 'MUK', { si: 0, kukari: 1, auto: true }), [], 'an echo changes nothing');

    // A wrong capture claim is logged; the server's own result stands.
    ca.send('MUK', { kukari: 0, wk: true, okukari: 2, osi: 2 });
    const muk = await cb.next('MUK');
    assert.deepEqual(muk.data, { si: 0, kukari: 0, auto: false });
    assert.equal(table.seats[0].tokens[0], 10 + rd.data.dv);
    assert.ok(t.logs.some((l) => l.includes('reported') && l.includes('no capture')));

    ca.send('errorOnTurn', [1, 2, 3, 4]);
    await barrier(ca);
    assert.ok(t.logs.some((l) => l.includes('errorOnTurn') && l.includes('[1,2,3,4]')));
  });

  test('joining checks every field', async () => {
    const c = await seated(t, 'device-picky');
    const before = t.server.app.tables.tables.size;
    const cases = [
      [{}, /"ms" is missing/],
      [{ ms: 5, bv: 100 }, /2 to 4/],
      [{ ms: '2', bv: 100 }, /whole number/],
      [{ ms: 2, bv: 100.5 }, /whole number/],
      [{ ms: 2, bv: 123 }, /no 2-player table with a stake of 123/],
      [{ ms: 3, bv: 1000 }, /no 3-player table/],
      [{ ms: 4, bv: 2500, kukariColor: 9 }, /0 to 3/],
    ];
    for (const [data, message] of cases) {
      const r = await c.request('selectTableAndJoin', data);
      assert.equal(r.status, 'error', JSON.stringify(data));
      assert.match(r.message, message);
    }
    t.server.store.db.prepare('UPDATE users SET chips = 99 WHERE player_id = ?').run('device-picky');
    assert.equal((await c.request('selectTableAndJoin', { ms: 2, bv: 100 })).message, 'You have not enough chips!');
    assert.equal(t.server.app.tables.tables.size, before);
  });

  test('a turn that runs out is played automatically, seen by everyone', async () => {
    const { ca, cb, table } = await privatePair(t, 'device-slow-a', 'device-slow-b');
    table.seats[0].tokens = [10, 56, 56, 56]; // one token that can move, whatever the roll
    t.clock.advance((t.config.tables.userTurnTimer + t.config.tables.turnGraceSeconds) * 1000 - 1);
    await barrier(cb);
    assert.equal(cb.seen('RD').length, 0, 'not before the deadline');
    t.clock.advance(1);
    const [rdA, rdB] = [await ca.next('RD'), await cb.next('RD')];
    assert.equal(rdA.data.auto, true);
    assert.deepEqual([rdA.data.autoTurns, rdA.data.maxAutoTurns], [1, t.config.tables.maxAutoTurns]);
    assert.deepEqual(rdB.data, rdA.data);
    advanceToNext(t);
    const [mA, mB] = [await ca.next('MUK'), await cb.next('MUK')];
    assert.deepEqual(mA.data, { si: 0, kukari: 0, auto: true }, 'the count came with the roll');
    assert.deepEqual(mB.data, mA.data);
    assert.equal(table.seats[0].auto, 1);
    const was = state(table);
    ca.send('MUK', mA.data);
    await barrier(ca);
    assert.equal(state(table), was, 'the echo is accepted and ignored');
  });

  test('a third six in a row is shown as automatic and passes the turn', async () => {
    // Before, the third six went out as a normal roll: the client offered a
    // token, animated the player's pick, and the server refused the move.
    const { ca, table } = await privatePair(t, 'device-six-a', 'device-six-b');
    table.seats[0].tokens = [10, 20, -1, -1];
    t.server.app.tables.queueDice(table.id, [6, 6, 6]);
    for (let roll = 1; roll <= 3; roll++) {
      ca.inbox.length = 0;
      ca.send('RC', {});
      const rd = await ca.next('RD');
      assert.equal(rd.data.dv, 6);
      assert.equal(rd.data.auto, roll === 3, `roll ${roll}`);
      if (roll < 3) {
        ca.send('MUK', { kukari: 0, wk: false });
        await ca.next('MUK');
        advanceToNext(t);
        await ca.next('UTS');
      }
    }
    const before = state(table);
    ca.send('MUK', { kukari: 1, wk: false });  // a pick after the third six is not a move
    await barrier(ca);
    assert.equal(state(table), before);
    advanceToNext(t);
    const uts = await ca.next('UTS');
    assert.equal(uts.data.nt, 2, 'the turn passed');
  });

  test('after five automatic turns in a row the seat leaves and loses the stake', async () => {
    const { ca, cb, table } = await privatePair(t, 'device-away-a', 'device-away-b');
    const uid = userRow(t, 'device-away-a').oid;
    ca.close();
    await drive(t, table, new Map([['device-away-b', cb]]), { until: (x) => x.status === 'over', idle: new Set(['device-away-a']) });
    assert.deepEqual((await cb.next('leaveTable')).data, { uid, reason: 'autoTurns' });
    const counts = cb.seen('RD').filter((m) => m.data.si === 0).map((m) => [m.data.autoTurns, m.data.maxAutoTurns]);
    assert.deepEqual(counts, [[1, 5], [2, 5], [3, 5], [4, 5], [5, 5]]);
    const rows = (await cb.next('userWinner')).data.pi.filter((r) => r.playerId);
    assert.deepEqual(rows.map((r) => [r.playerId, r.rank, r.wamount]), [['device-away-b', 1, 180]]);
    assert.equal(userRow(t, 'device-away-a').chips, start - 100);
    assert.equal(userRow(t, 'device-away-a').tbid, null);
    assert.deepEqual([userRow(t, 'device-away-a').total_games, userRow(t, 'device-away-a').lost_games], [1, 1], 'a lost game');
    assert.equal(userRow(t, 'device-away-b').chips, start - 100 + 180);
    assert.ok(t.logs.some((l) => l.includes('after 5 automatic turns')));
  });

  test('leaving mid-game forfeits; the one left wins', async () => {
    const { ca, cb, table } = await privatePair(t, 'device-quit-a', 'device-quit-b');
    ca.send('leaveTable', {});
    const uid = userRow(t, 'device-quit-a').oid;
    assert.equal((await ca.next('leaveTable')).data.uid, uid);
    assert.equal((await cb.next('leaveTable')).data.uid, uid);
    const rows = (await cb.next('userWinner')).data.pi.filter((r) => r.playerId);
    assert.deepEqual(rows.map((r) => [r.playerId, r.wamount]), [['device-quit-b', 180]]);
    assert.equal(userRow(t, 'device-quit-a').chips, start - 100);
    // Not seated any more: the echo still takes the client back to the lobby.
    assert.equal((await ca.request('leaveClubRoom', {})).data.uid, uid);
    assert.equal(table.status, 'over');
  });

  test('rejoin: the sign-in names the table and "RJT" restores the running turn', async () => {
    const { ca, table } = await privatePair(t, 'device-back-a', 'device-back-b');
    ca.send('RC', {});
    const rd = await ca.next('RD');
    ca.close();
    const again = await t.connect();
    const login = await signIn(again, 'device-back-a');
    assert.equal(login.data.tbid, table.id);
    assert.equal((await again.request('RJT', { _id: login.data._id, tbid: 'ffff' })).message, 'This game is over.');
    again.send('RJT', { _id: login.data._id, tbid: table.id });
    const gt = await again.next('GT');
    assert.equal(gt.data.tst, 'RoundStarted');
    assert.equal(gt.data.tos, 0);
    assert.ok(gt.data.Timer > 0 && gt.data.Timer <= t.config.tables.userTurnTimer + 1);
    assert.equal(gt.data.pi[0].MCount, 1);
    assert.equal(gt.data.pi[0].dv, rd.data.dv);
    assert.deepEqual(gt.data.pi[2].dvp, table.seats[2].tokens);
    assert.equal(gt.data.pv, 200);
  });

  test('table pushes reach the seated players: a new connection from its sign-in on, never the old one or a leaver', async () => {
    const { ca, cb } = await privatePair(t, 'device-room-a', 'device-room-b');
    assert.equal(cb.seen('JT').length, 0, 'the joiner hears no "JT" of its own');
    // a signs in again elsewhere: the new connection hears the table at once, without "RJT".
    const again = await t.connect();
    await signIn(again, 'device-room-a');
    await ca.next('multiLogin');
    cb.send('tableChat', { message: 'hello' });
    assert.deepEqual((await again.next('tableChat')).data, { si: 2, message: 'hello' });
    await barrier(cb, ca);
    assert.equal(ca.seen('tableChat').length, 0, 'the connection signed out hears nothing more');
    // b leaves the game: it hears its own leaving, and not the result it left to a.
    cb.send('leaveTable', {});
    await cb.next('leaveTable');
    await again.next('userWinner');
    t.clock.advance(2000);
    again.send('tableChat', { message: 'e-1' });
    await again.next('tableChat');
    await barrier(again, cb);
    assert.deepEqual([cb.seen('userWinner').length, cb.seen('tableChat').length], [0, 1]);
  });

  test('chat: stock phrases, emotes 0-31 and "hello", one message per 2 s', async () => {
    const { ca, cb } = await privatePair(t, 'device-talk-a', 'device-talk-b');
    ca.send('tableChat', { message: 'c-Well played!' });
    assert.deepEqual((await cb.next('tableChat')).data, { si: 0, message: 'c-Well played!' });
    ca.send('tableChat', { message: 'c-again' });
    await barrier(ca, cb);
    assert.equal(cb.seen('tableChat').length, 1, 'too soon: dropped');
    ca.inbox.length = 0;
    for (const message of ['e-32', 'e-07', 'c-', `c-${'x'.repeat(81)}`, 'c-a\nb', 'x-1', 42]) {
      const r = await ca.request('tableChat', { message });
      assert.equal(r.status, 'error', String(message));
    }
    for (const message of ['e-31', 'hello', `c-${'é'.repeat(80)}`]) {
      t.clock.advance(2000);
      cb.send('tableChat', { message });
      assert.deepEqual((await ca.next('tableChat')).data, { si: 2, message });
    }
  });

  test('a player who dropped before the start leaves instead of paying', async () => {
    const ca = await seated(t, 'device-stay');
    const cb = await seated(t, 'device-drop');
    ca.send('createPrivateTable', { ms: 2, bv: 100 });
    const code = (await ca.next('GT')).data.privateTableCode;
    cb.send('joinPrivateTable', { privateTableCode: Number(code) });
    await cb.next('RTS');
    await disconnect(t, cb);
    t.clock.advance(10 * 1000);
    assert.equal((await ca.next('leaveTable')).data.uid, userRow(t, 'device-drop').oid);
    const table = tableOf(t, 'device-stay');
    assert.equal(table.status, 'waiting');
    assert.equal(table.pot, 0);
    assert.deepEqual([userRow(t, 'device-stay').chips, userRow(t, 'device-drop').chips], [start, start]);
    assert.equal(userRow(t, 'device-drop').tbid, null);
  });

  test('check_kukari answers from the same rules', async () => {
    const c = await seated(t, 'device-probe');
    const ask = (data) => c.request('check_kukari', data);
    assert.equal((await ask({ si: 3, si2: 2, dvp1: [5], dvp2: [18] })).data.IsKill, true);
    assert.equal((await ask({ si: 3, si2: 2, dvp1: [0], dvp2: [13] })).data.IsKill, false);
    assert.equal((await ask({ si: 3, si2: 2, dvp1: [56], dvp2: [-1] })).data.IsKill, false);
    assert.equal((await ask({ si: 3, si2: 2, dvp1: 5, dvp2: [18] })).status, 'error');
  });
});

describe('a faster time scale', () => {
  let t;
  before(async () => { t = await startServer({ tables: { timeScale: 0.5 } }); });
  after(async () => { await t.close(); });

  test('shortens the chat interval like every other wait of the tables', async () => {
    const { ca, cb } = await privatePair(t, 'device-quick-a', 'device-quick-b');
    ca.send('tableChat', { message: 'hello' });
    await cb.next('tableChat');
    // 2 s at half time: 1 s.
    t.clock.advance(999);
    ca.send('tableChat', { message: 'e-1' });
    await barrier(ca, cb);
    assert.equal(cb.seen('tableChat').length, 1, 'too soon: dropped');
    t.clock.advance(1);
    ca.send('tableChat', { message: 'e-2' });
    assert.equal((await cb.next('tableChat')).data.message, 'e-2');
  });
});

// On a server of its own: the hand-driven clock of the tests above stays as they expect it.
describe('automatic turns', () => {
  let t;
  before(async () => { t = await startServer(); });
  after(async () => { await t.close(); });

  test('a roll the player made carries no count; the move the server makes for them does', async () => {
    const { ca, cb, table } = await privatePair(t, 'device-late-a', 'device-late-b');
    table.seats[0].tokens = [10, 56, 56, 56];
    t.server.app.tables.queueDice(table.id, [2]);
    ca.send('RC', {});
    assert.deepEqual((await cb.next('RD')).data, { dv: 2, auto: false, si: 0 });
    t.clock.advance((t.config.tables.userTurnTimer + t.config.tables.turnGraceSeconds) * 1000);
    assert.deepEqual((await cb.next('MUK')).data, { si: 0, kukari: 0, auto: true, autoTurns: 1, maxAutoTurns: 5 });
    assert.deepEqual((await ca.next('MUK')).data, cb.seen('MUK').at(-1).data, 'the same for the player');
  });
});

describe('operator hooks on a table', () => {
  let t;
  before(async () => { t = await startServer({ tables: { testDice: true } }); });
  after(async () => { await t.close(); });
  const post = async (action, body) => {
    const r = await t.admin('POST', action, body);
    return { status: r.status, body: await r.json() };
  };

  test('"fill-bots" seats the bots of a waiting public table at once, and nothing else', async () => {
    const a = await seated(t, 'device-fill-a');
    const b = await seated(t, 'device-fill-b');
    await join(a, 4, 100);
    await join(b, 4, 100);
    assert.equal((await a.next('JT')).data.playerId, 'device-fill-b');
    const table = tableOf(t, 'device-fill-a');
    assert.equal(table.pending.kind, 'fillBots');
    for (const body of [{}, { table: 7 }, null, { table: 'x'.repeat(65) }]) {
      assert.equal((await post('fill-bots', body)).status, 400, JSON.stringify(body));
    }
    assert.equal((await post('fill-bots', { table: 'no-such-table' })).status, 404);
    const p = await seated(t, 'device-fill-private');
    p.send('createPrivateTable', { gameType: 'ludo', type: 'normal', modeType: 4, bv: 100, ms: 2, kukariColor: 0 });
    await p.next('GT');
    assert.equal((await post('fill-bots', { table: tableOf(t, 'device-fill-private').id })).status, 409);
    assert.equal(tableOf(t, 'device-fill-private').seats.filter(Boolean).length, 1, 'a private table never gets bots');

    const filled = await post('fill-bots', { table: table.id });
    assert.equal(filled.status, 200);
    assert.equal(filled.body.status, 'countdown');
    const bots = [await a.next('JT'), await a.next('JT')];
    assert.deepEqual(bots.map((j) => [j.data.si, j.data.isBot]), [[2, true], [3, true]]);
    assert.equal((await b.next('RTS')).data.rts, t.config.tables.startCountdownSeconds);
    assert.equal((await post('fill-bots', { table: table.id })).status, 409, 'not waiting any more');
    assert.deepEqual(table.seats.map((s) => s.playerId).slice(0, 2), ['device-fill-a', 'device-fill-b']);
  });

  test('queued dice come out in order, and the table counts its moves and captures', async () => {
    const a = await seated(t, 'device-dice-a');
    const b = await seated(t, 'device-dice-b');
    await join(a, 4, 100);
    await join(b, 4, 100);
    const table = tableOf(t, 'device-dice-a');
    for (const values of [[], [0], [7], [1.5], ['6'], 6, new Array(201).fill(1)]) {
      assert.equal((await post('dice', { table: table.id, values })).status, 400, JSON.stringify(values).slice(0, 20));
    }
    assert.equal((await post('dice', { table: 'no-such-table', values: [6] })).status, 404);
    assert.equal((await post('dice', { table: table.id, values: [6, 6, 5] })).status, 200);
    await post('fill-bots', { table: table.id });
    t.clock.advance(t.config.tables.startCountdownSeconds * 1000);
    assert.equal((await a.next('UTS')).data.nt, 0);
    const view = async () => (await (await t.admin('GET', `tables/${table.id}`)).json());
    assert.deepEqual([(await view()).moves, (await view()).captures, (await view()).lastMove], [0, 0, null]);

    a.send('RC', {});
    assert.equal((await a.next('RD')).data.dv, 6);
    a.send('MUK', { kukari: 0, wk: false });
    await b.next('MUK');
    assert.deepEqual((await view()).lastMove, { seat: 0, token: 0, from: -1, to: 0, result: 'Normal', victim: null });
    advanceToNext(t);
    assert.equal((await a.next('UTS')).data.nt, 0, 'a six rolls again');

    // Yellow's token one past its start stands on Blue's position 14.
    table.seats[0].tokens = [8, -1, -1, -1];
    table.seats[1].tokens = [1, -1, -1, -1];
    a.send('RC', {});
    assert.equal((await a.next('RD')).data.dv, 6);
    a.send('MUK', { kukari: 0, wk: true, okukari: 0, osi: 1 });
    assert.deepEqual((await b.next('MUK')).data, { si: 0, kukari: 0, auto: false });
    let v = await view();
    assert.deepEqual([v.moves, v.captures], [2, 1]);
    assert.deepEqual(v.lastMove, { seat: 0, token: 0, from: 8, to: 14, result: 'Kill', victim: { seat: 1, token: 0 } });
    assert.deepEqual(v.seats[1].tokens, [-1, -1, -1, -1]);
    advanceToNext(t);
    await a.next('UTS');
    a.send('RC', {});
    assert.equal((await a.next('RD')).data.dv, 5, 'the last queued roll');
    a.send('MUK', { kukari: 0, wk: false });
    await b.next('MUK');
    v = await view();
    assert.deepEqual([v.moves, v.captures, v.seats[0].tokens[0]], [3, 1, 19]);
  });

  test('without "testDice" in the configuration there is no dice hook', async () => {
    const plain = await startServer();
    try {
      const r = await plain.admin('POST', 'dice', { table: 'any', values: [6] });
      assert.equal(r.status, 404);
    } finally {
      await plain.close();
    }
  });
});
