import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { barrier, disconnect, onPostgres, startServer, signIn } from './harness.js';
import { drive, tableOf, userRow, winNow } from './tablekit.js';

// What a client received since `mark` (an index into its `all`), with this code.
const since = (c, mark, en) => c.all.slice(mark).filter((m) => m.en === en);

const friendsOfRow = (t, playerId) => t.server.store.friendsOf(userRow(t, playerId).id).map((u) => u.player_id);

async function player(t, playerId) {
  const c = await t.connect();
  await signIn(c, playerId);
  c.id = playerId;
  return c;
}

function befriend(t, a, b) {
  t.server.store.addFriendship(userRow(t, a).id, userRow(t, b).id, t.clock.now());
}

function openPrivate(c, bv = 500) {
  c.send('createPrivateTable', { gameType: 'ludo', type: 'normal', modeType: 4, bv, ms: 2, kukariColor: 0 });
  return c.next('GT');
}

describe('friend requests', () => {
  let t;
  before(async () => { t = await startServer(); });
  after(async () => { await t.close(); });

  test('a request reaches only its target; yes makes both friends and tells the one who asked', async () => {
    const asker = await player(t, 'device-ask');
    const target = await player(t, 'device-target');
    const mark = asker.all.length;
    asker.send('addFriend', { playerId: 'device-target' });
    const push = await target.next('addFriend');
    assert.deepEqual(push.data, { userName: userRow(t, 'device-ask').user_name, playerId: 'device-ask' });
    assert.ok(!push.message.includes('Already'), 'the target\'s client shows it');
    assert.equal(push.status, undefined);
    await barrier(asker);
    assert.deepEqual(since(asker, mark, 'addFriend'), [], 'the sender gets nothing its client would show');

    const answer = await target.request('addFriendResponse', { playerId: 'device-ask', accept: 'yes' });
    assert.equal(answer.status, 'Success');
    assert.ok(!/Successfully|Request Decline/.test(answer.message), 'the responder sees no toast meant for the asker');
    const told = await asker.next('addFriendResponse');
    assert.match(told.message, /Successfully/);
    assert.doesNotMatch(told.message, /Request Decline/);
    assert.deepEqual(told.data, { userName: userRow(t, 'device-target').user_name, playerId: 'device-target' });

    assert.deepEqual(friendsOfRow(t, 'device-ask'), ['device-target']);
    assert.deepEqual(friendsOfRow(t, 'device-target'), ['device-ask']);
    const list = (await asker.request('viewFriends')).data.map((e) => e.uInfo[0]);
    assert.deepEqual(list.map((f) => [f.playerId, f.isOnline, f.tbid]), [['device-target', 1, '']]);
  });

  test('no sends "Request Decline" to the one who asked, who may ask again', async () => {
    const asker = await player(t, 'device-ask-2');
    const target = await player(t, 'device-target-2');
    asker.send('addFriend', { playerId: 'device-target-2' });
    await target.next('addFriend');
    const answer = await target.request('addFriendResponse', { playerId: 'device-ask-2', accept: 'no' });
    assert.equal(answer.status, 'Success');
    assert.doesNotMatch(answer.message, /Request Decline|Successfully/);
    const told = await asker.next('addFriendResponse');
    assert.match(told.message, /Request Decline/);
    assert.equal(told.data.playerId, 'device-target-2');
    assert.deepEqual(friendsOfRow(t, 'device-ask-2'), []);
    asker.send('addFriend', { playerId: 'device-target-2' });
    await target.next('addFriend');
  });

  test('two players who ask each other are friends at once', async () => {
    const a = await player(t, 'device-mutual-a');
    const b = await player(t, 'device-mutual-b');
    a.send('addFriend', { playerId: 'device-mutual-b' });
    await b.next('addFriend');
    b.send('addFriend', { playerId: 'device-mutual-a' });
    for (const [c, other] of [[a, 'device-mutual-b'], [b, 'device-mutual-a']]) {
      const told = await c.next('addFriendResponse');
      assert.match(told.message, /Successfully/);
      assert.equal(told.data.playerId, other);
    }
    assert.deepEqual(friendsOfRow(t, 'device-mutual-a'), ['device-mutual-b']);
    assert.deepEqual(t.server.store.friendRequestsTo(userRow(t, 'device-mutual-a').id), []);
  });

  test('a request to an offline player waits and comes after each sign-in until answered', async () => {
    const asker = await player(t, 'device-ask-3');
    const away = await player(t, 'device-away-3');
    await disconnect(t, away);
    asker.send('addFriend', { playerId: 'device-away-3' });
    await barrier(asker);
    const back = await t.connect();
    await signIn(back, 'device-away-3');
    assert.equal((await back.next('addFriend')).data.playerId, 'device-ask-3');
    assert.equal((await back.request('addFriendResponse', { playerId: 'device-ask-3', accept: 'yes' })).status, 'Success');
    assert.match((await asker.next('addFriendResponse')).message, /Successfully/);
  });

  test('refusals are errors to the sender; the other player gets nothing and nothing changes', async () => {
    const me = await player(t, 'device-refuse');
    const pal = await player(t, 'device-refuse-pal');
    const other = await player(t, 'device-refuse-other');
    befriend(t, 'device-refuse', 'device-refuse-pal');
    me.send('addFriend', { playerId: 'device-refuse-other' });
    await other.next('addFriend');
    const bot = t.server.store.createBot('Botty', 100, 0);
    const cases = [
      ['addFriend', { playerId: 'device-refuse' }, 'You cannot send a friend request to yourself.'],
      ['addFriend', { playerId: 'device-refuse-pal' }, 'Already friends with this player.'],
      ['addFriend', { playerId: 'device-refuse-other' }, 'Already sent a friend request to this player.'],
      ['addFriend', { playerId: 'nobody-at-all' }, 'Player not found.'],
      ['addFriend', { playerId: bot.player_id }, 'This player cannot be added as a friend.'],
      ['addFriend', {}, 'Invalid request: "playerId" is missing.'],
      ['addFriend', { playerId: 'bad id!' }, 'Invalid request: "playerId" is not a valid id.'],
      ['addFriendResponse', { playerId: 'device-refuse-pal', accept: 'yes' }, 'There is no friend request from this player.'],
      ['addFriendResponse', { playerId: 'device-refuse-other', accept: 'no' }, 'There is no friend request from this player.'],
      ['addFriendResponse', { playerId: 'device-refuse-pal', accept: 'maybe' }, 'Invalid request: "accept" must be "yes" or "no".'],
      ['addFriendResponse', { playerId: 'device-refuse-pal', accept: true }, 'Invalid request: "accept" must be "yes" or "no".'],
      ['removeFriend', { playerId: 'device-refuse-other' }, 'This player is not your friend.'],
      ['removeFriend', { playerId: 'nobody-at-all' }, 'Player not found.'],
      ['removeFriend', { playerId: 7 }, 'Invalid request: "playerId" must be text.'],
    ];
    const marks = [pal, other].map((c) => c.all.length);
    const dump = () => JSON.stringify([t.server.store.db.prepare('SELECT * FROM friends ORDER BY 1, 2').all(),
      t.server.store.db.prepare('SELECT * FROM friend_requests ORDER BY 1, 2').all()]);
    const before = dump();
    for (const [en, data, message] of cases) {
      const r = await me.request(en, data);
      assert.deepEqual([r.status, r.message], ['error', message], `${en} ${JSON.stringify(data)}`);
    }
    await barrier(me, pal, other);
    for (const [i, c] of [pal, other].entries()) {
      assert.deepEqual(c.all.slice(marks[i]).map((m) => m.en), ['levelRewards'], 'nothing reached the other players');
    }
    assert.equal(dump(), before);
  });

  test('remove takes the friendship off both sides and tells the other', async () => {
    const me = await player(t, 'device-remove');
    const pal = await player(t, 'device-remove-pal');
    befriend(t, 'device-remove', 'device-remove-pal');
    const r = await me.request('removeFriend', { playerId: 'device-remove-pal' });
    assert.deepEqual([r.status, r.data], ['Success', { playerId: 'device-remove-pal' }]);
    assert.deepEqual((await pal.next('removeFriend')).data, { playerId: 'device-remove' });
    assert.deepEqual([friendsOfRow(t, 'device-remove'), friendsOfRow(t, 'device-remove-pal')], [[], []]);
    assert.equal((await pal.request('removeFriend', { playerId: 'device-remove' })).message, 'This player is not your friend.');
  });

  test('a yes whose second write fails leaves neither side a friend and the request waiting', async () => {
    const asker = await player(t, 'device-tx-ask');
    const target = await player(t, 'device-tx-target');
    asker.send('addFriend', { playerId: 'device-tx-target' });
    await target.next('addFriend');
    const db = t.server.store.db;
    const askerId = userRow(t, 'device-tx-ask').id;
    if (onPostgres) {
      db.exec(`CREATE FUNCTION fail_second() RETURNS trigger LANGUAGE plpgsql AS $$
        BEGIN IF NEW.friend_id = ${askerId} THEN RAISE EXCEPTION 'disk full'; END IF; RETURN NEW; END $$;
        CREATE TRIGGER fail_second AFTER INSERT ON friends FOR EACH ROW EXECUTE FUNCTION fail_second();`);
    } else {
      db.exec(`CREATE TEMP TRIGGER fail_second AFTER INSERT ON friends WHEN NEW.friend_id = ${askerId}
        BEGIN SELECT RAISE(ABORT, 'disk full'); END;`);
    }
    try {
      const mark = asker.all.length;
      const r = await target.request('addFriendResponse', { playerId: 'device-tx-ask', accept: 'yes' });
      assert.equal(r.status, 'error');
      await barrier(asker);
      assert.deepEqual(since(asker, mark, 'addFriendResponse'), []);
      assert.deepEqual([friendsOfRow(t, 'device-tx-ask'), friendsOfRow(t, 'device-tx-target')], [[], []]);
      assert.equal(t.server.store.hasFriendRequest(askerId, userRow(t, 'device-tx-target').id), true);
    } finally {
      db.exec(onPostgres ? 'DROP TRIGGER fail_second ON friends; DROP FUNCTION fail_second()' : 'DROP TRIGGER fail_second');
    }
  });
});

describe('status pushes', () => {
  let t;
  before(async () => { t = await startServer(); });
  after(async () => { await t.close(); });
  const graceMs = () => t.config.social.statusGraceSeconds * 1000 * t.config.tables.timeScale;

  test('sign-in, a seat and its end, and going offline after the grace reach online friends only', async () => {
    const friend = await player(t, 'device-watch');
    const stranger = await player(t, 'device-stranger');
    const first = await t.connect();
    await signIn(first, 'device-mover');
    befriend(t, 'device-watch', 'device-mover');
    await disconnect(t, first);
    t.clock.advance(graceMs());
    assert.deepEqual((await friend.next('UserLoginStatus')).data, { playerId: 'device-mover', isOnline: 0, tbid: null });

    const mover = await player(t, 'device-mover');
    assert.deepEqual((await friend.next('UserLoginStatus')).data, { playerId: 'device-mover', isOnline: 1, tbid: null });
    const gt = await openPrivate(mover);
    assert.deepEqual((await friend.next('UserLoginStatus')).data, { playerId: 'device-mover', isOnline: 2, tbid: gt.data._id });
    mover.send('leaveTable', {});
    await mover.next('leaveTable');
    assert.deepEqual((await friend.next('UserLoginStatus')).data, { playerId: 'device-mover', isOnline: 1, tbid: null });

    const mark = friend.all.length;
    await disconnect(t, mover);
    t.clock.advance(graceMs() - 1);
    await barrier(friend);
    assert.deepEqual(since(friend, mark, 'UserLoginStatus'), [], 'nothing within the grace');
    t.clock.advance(1);
    assert.deepEqual((await friend.next('UserLoginStatus')).data, { playerId: 'device-mover', isOnline: 0, tbid: null });
    await barrier(stranger);
    assert.deepEqual(stranger.seen('UserLoginStatus'), [], 'a player who is no friend hears nothing');
  });

  test('a reconnect within the grace is not seen at all', async () => {
    const friend = await player(t, 'device-watch-2');
    const first = await player(t, 'device-flaky');
    befriend(t, 'device-watch-2', 'device-flaky');
    const mark = friend.all.length;
    await disconnect(t, first);
    t.clock.advance(graceMs() / 2);
    const again = await player(t, 'device-flaky');
    t.clock.advance(graceMs() * 2);
    await barrier(friend);
    assert.deepEqual(since(friend, mark, 'UserLoginStatus'), []);
    const listed = (await friend.request('viewFriends')).data[0].uInfo[0];
    assert.deepEqual([listed.isOnline, listed.tbid], [1, '']);
    again.close();
  });
});

describe('status at a table', () => {
  let t;
  before(async () => { t = await startServer(); });
  after(async () => { await t.close(); });

  // A private table of two that has started; `first` holds seat 0 and the first turn.
  async function startPair(first, second) {
    const code = (await openPrivate(first, 100)).data.privateTableCode;
    second.send('joinPrivateTable', { privateTableCode: Number(code) });
    await second.next('GT');
    t.clock.advance(t.config.tables.startCountdownSeconds * 1000);
    await first.next('UTS');
    await second.next('UTS');
    return tableOf(t, first.id);
  }

  // Each case seats the mover (returning the table's id) and then takes the seat away; friends must see both.
  const cases = [
    ['leaves a table he sits at alone', async (mover) => {
      const tbid = (await openPrivate(mover)).data._id;
      mover.send('leaveTable', {});
      await mover.next('leaveTable');
      return tbid;
    }],
    ['leaves a table the others stay at', async (mover) => {
      const host = await player(t, `${mover.id}-host`);
      mover.send('joinPrivateTable', { privateTableCode: Number((await openPrivate(host)).data.privateTableCode) });
      const tbid = (await mover.next('GT')).data._id;
      mover.send('leaveTable', {});
      await mover.next('leaveTable');
      assert.equal(tableOf(t, host.id)?.id, tbid, 'the host stays');
      return tbid;
    }],
    ['does not come back after a game the winner plays on from', async (mover) => {
      const winner = await player(t, `${mover.id}-winner`);
      const table = await startPair(winner, mover);
      await winNow(t, table, winner);
      winner.send('RJT', { tbid: table.id });
      await winner.next('GT');
      t.clock.advance(t.config.tables.nextGameSeconds * 1000);
      assert.equal((await mover.next('leaveTable')).data.reason, 'notBack');
      assert.equal(tableOf(t, winner.id)?.id, table.id, 'the winner stays');
      return table.id;
    }],
    ['is unseated after too many automatic turns while the other plays on', async (mover) => {
      const other = await player(t, `${mover.id}-other`);
      const table = await startPair(mover, other);
      await drive(t, table, new Map([[other.id, other]]), { until: (x) => x.status === 'over', idle: new Set([mover.id]) });
      assert.equal((await mover.next('leaveTable')).data.reason, 'autoTurns');
      return table.id;
    }],
    ['is let go at the end of an event game', async (mover) => {
      mover.send('enterInEvent', { event_id: t.server.app.events.current().event_id });
      const tbid = (await mover.next('GT')).data._id;
      const table = tableOf(t, mover.id);
      t.clock.advance(t.config.tables.botWaitSeconds * 1000);
      t.clock.advance(t.config.tables.startCountdownSeconds * 1000);
      await mover.next('UTS');
      await winNow(t, table, mover);
      t.clock.advance(t.config.tables.nextGameSeconds * 1000);
      assert.equal((await mover.next('leaveTable')).data.reason, 'eventGameOver');
      return tbid;
    }],
  ];

  for (const [i, [name, sitAndGo]] of cases.entries()) {
    test(`friends see the seat and its end when the player ${name}`, async () => {
      const watcher = await player(t, `device-sw-${i}`);
      const mover = await player(t, `device-sm-${i}`);
      befriend(t, `device-sw-${i}`, mover.id);
      const mark = watcher.all.length;
      const tbid = await sitAndGo(mover);
      await barrier(mover, watcher);
      assert.equal(userRow(t, mover.id).tbid, null);
      assert.deepEqual(since(watcher, mark, 'UserLoginStatus').map((m) => m.data), [
        { playerId: mover.id, isOnline: 2, tbid },
        { playerId: mover.id, isOnline: 1, tbid: null },
      ]);
      const listed = (await watcher.request('viewFriends')).data[0].uInfo[0];
      assert.deepEqual([listed.isOnline, listed.tbid], [1, '']);
    });
  }
});

describe('invitations', () => {
  let t;
  before(async () => { t = await startServer(); });
  after(async () => { await t.close(); });

  test('an invitation reaches an online friend, once per 9 s, and a decline goes back to the inviter', async () => {
    const host = await player(t, 'device-host');
    const guest = await player(t, 'device-guest');
    befriend(t, 'device-host', 'device-guest');
    const gt = await openPrivate(host, 1000);
    const code = gt.data.privateTableCode;
    const mark = host.all.length;
    host.send('inviteFriend', { playerId: 'device-guest', code });
    const inv = await guest.next('inviteFriend');
    assert.deepEqual(inv.data, { userName: userRow(t, 'device-host').user_name, playerId: 'device-host', code, tblBootedAmount: 1000 });
    assert.doesNotMatch(inv.message, /Not/);

    const again = await host.request('inviteFriend', { playerId: 'device-guest', code });
    assert.deepEqual([again.status, again.message], ['error', 'Please wait a moment before inviting this friend again.']);
    t.clock.advance(t.config.social.inviteIntervalSeconds * 1000 - 1);
    assert.equal((await host.request('inviteFriend', { playerId: 'device-guest', code })).status, 'error');
    t.clock.advance(1);
    host.send('inviteFriend', { playerId: 'device-guest', code: Number(code) });
    await guest.next('inviteFriend');
    await barrier(host);
    assert.deepEqual(since(host, mark, 'inviteFriend').map((m) => m.status), ['error', 'error'], 'only the refusals');

    const declined = await guest.request('inviteFriendDecline', { playerId: 'device-host' });
    assert.equal(declined.status, 'Success');
    assert.notEqual(declined.message, 'Successfully');
    const told = await host.next('inviteFriendDecline');
    assert.equal(told.message, 'Successfully');
    assert.deepEqual(told.data, { userName: userRow(t, 'device-guest').user_name, playerId: 'device-guest' });
    const twice = await guest.request('inviteFriendDecline', { playerId: 'device-host' });
    assert.deepEqual([twice.status, twice.message], ['error', 'There is no invitation from this player.']);

    guest.send('joinPrivateTable', { privateTableCode: Number(code) });
    await guest.next('GT');
  });

  test('refused invitations are errors to the inviter and reach nobody', async () => {
    const host = await player(t, 'device-inv-host');
    const pal = await player(t, 'device-inv-pal');
    const seatedPal = await player(t, 'device-inv-busy');
    const stranger = await player(t, 'device-inv-stranger');
    const lone = await player(t, 'device-inv-lone');
    for (const p of ['device-inv-pal', 'device-inv-busy', 'device-inv-stranger']) befriend(t, 'device-inv-lone', p);
    befriend(t, 'device-inv-host', 'device-inv-pal');
    befriend(t, 'device-inv-host', 'device-inv-busy');
    await openPrivate(seatedPal);
    seatedPal.inbox.length = 0;
    // The lone player sits at a public table: invitations are for private tables.
    lone.send('selectTableAndJoin', { gameType: 'ludo', type: 'normal', modeType: 4, bv: 100, ms: 2, kukariColor: 0 });
    await lone.next('GT');
    const code = (await openPrivate(host)).data.privateTableCode;
    const other = code === '999999' ? '999998' : '999999';
    const marks = [pal, seatedPal, stranger].map((c) => c.all.length);
    const cases = [
      [host, { playerId: 'device-inv-pal', code: other }, 'You can invite friends only to the private table you sit at.'],
      [host, { playerId: 'device-inv-stranger', code }, 'This player is not your friend.'],
      [host, { playerId: 'device-inv-busy', code }, 'Your friend is already at a table.'],
      [host, { playerId: 'nobody-at-all', code }, 'Player not found.'],
      [host, { playerId: 'device-inv-pal', code: '12345' }, 'Please enter a six-digit room code.'],
      [host, { playerId: 'device-inv-pal' }, 'Please enter a six-digit room code.'],
      [lone, { playerId: 'device-inv-pal', code }, 'You can invite friends only to the private table you sit at.'],
      [stranger, { playerId: 'device-inv-pal', code }, 'You can invite friends only to the private table you sit at.'],
      [pal, { playerId: 'device-inv-host', code }, 'You can invite friends only to the private table you sit at.'],
    ];
    for (const [from, data, message] of cases) {
      const r = await from.request('inviteFriend', data);
      assert.deepEqual([r.status, r.message], ['error', message], JSON.stringify(data));
    }
    await barrier(host, pal, seatedPal, stranger);
    for (const [i, c] of [pal, seatedPal, stranger].entries()) {
      assert.deepEqual(since(c, marks[i], 'inviteFriend').filter((m) => m.status !== 'error'), [], 'no invitation arrived');
    }
  });

  test('a full or started table has no room for a guest', async () => {
    const host = await player(t, 'device-full-host');
    const mate = await player(t, 'device-full-mate');
    const pal = await player(t, 'device-full-pal');
    befriend(t, 'device-full-host', 'device-full-pal');
    const code = (await openPrivate(host)).data.privateTableCode;
    mate.send('joinPrivateTable', { privateTableCode: Number(code) });
    await mate.next('GT');
    const full = await host.request('inviteFriend', { playerId: 'device-full-pal', code });
    assert.deepEqual([full.status, full.message], ['error', 'This table is full.']);
    t.clock.advance(t.config.tables.startCountdownSeconds * 1000);
    await host.next('UTS');
    assert.deepEqual((await host.request('inviteFriend', { playerId: 'device-full-pal', code })).message, 'This table is full.');
    // The mate leaves the running game: a seat is free, but the game is on.
    mate.send('leaveTable', {});
    await mate.next('leaveTable');
    await host.next('userWinner');
    const started = await host.request('inviteFriend', { playerId: 'device-full-pal', code });
    assert.deepEqual([started.status, started.message], ['error', 'This game has already started.']);
    await barrier(pal);
    assert.deepEqual(pal.seen('inviteFriend'), []);
  });
});
