import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, signIn, deviceLogin, adminToken } from './harness.js';
import { watchAd } from './adkit.js';

const hour = 3600 * 1000;

describe('lobby requests', () => {
  let t;
  before(async () => { t = await startServer(); });
  after(async () => { await t.close(); });

  test('listings carry what the lobby reads', async () => {
    const c = await t.connect();
    await signIn(c, 'device-lists');
    const levels = await c.request('levelRewards', {});
    assert.equal(levels.data.length, t.config.levels.length);
    assert.equal(levels.data[0].endExp, t.config.levels[0].endExp);
    const offers = await c.request('diamondPurchaseChipsStore', {});
    assert.deepEqual(offers.data.map((o) => Object.keys(o)), offers.data.map(() => ['_id', 'name', 'chips', 'diamonds']));
    const tables = await c.request('tableList', {});
    assert.deepEqual(tables.data[0], t.config.tableOffers[0]);
    assert.deepEqual(tables.data.map((x) => x.ms).sort(), t.config.tableOffers.map((x) => x.ms).sort());
  });

  test('requests other than sign-in and registration need a signed-in player', async () => {
    const c = await t.connect();
    for (const en of ['levelRewards', 'diamondPurchaseChipsStore', 'diamondsPurchaseChips', 'dailyRewards',
      'videoSeenRewards', 'viewFriends', 'viewProfile', 'tableList', 'RC', 'MUK', 'tableChat', 'leaveTable']) {
      const r = await c.request(en, {});
      assert.equal(r.status, 'error', en);
      assert.equal(r.message, 'Please sign in first.', en);
    }
  });

  test('viewFriends lists friends with their online state; viewProfile shows a player', async () => {
    const me = await t.connect();
    const pal = await t.connect();
    await signIn(me, 'device-me');
    assert.deepEqual((await me.request('viewFriends', {})).data, []);
    await signIn(pal, 'device-pal');
    const store = t.server.store;
    store.createUser({ playerId: 'device-away', isFacebook: false, userName: '', firstName: '', lastName: '', chips: 0, diamonds: 0, deviceId: '', now: 0 });
    const [meRow, palRow, awayRow] = ['device-me', 'device-pal', 'device-away'].map((id) => store.findByPlayerId(id));
    store.addFriendship(meRow.id, palRow.id, 1);
    store.addFriendship(meRow.id, awayRow.id, 2);

    const list = (await me.request('viewFriends', {})).data;
    assert.equal(list.length, 2);
    const [p, a] = list.map((e) => e.uInfo[0]);
    assert.deepEqual([p.playerId, p.isOnline, p.tbid, p.isFacebook], ['device-pal', 1, '', false]);
    assert.deepEqual([a.playerId, a.isOnline], ['device-away', 0]);
    assert.equal(p.userName, palRow.user_name);

    const profile = await me.request('viewProfile', { playerId: 'device-pal' });
    assert.equal(profile.data.name, palRow.user_name);
    assert.equal(profile.data.isOnline, 1);
    assert.equal((await me.request('viewProfile', { playerId: 'nobody-here' })).message, 'Player not found.');
  });

  test('diamondsPurchaseChips moves gems to coins only when the gems are there', async () => {
    const c = await t.connect();
    const start = (await signIn(c, 'device-buyer')).data;
    const [small, , big] = t.config.exchangeOffers;
    const exchanged = () => t.server.store.ledger().exchange ?? 0;
    const before = exchanged();

    const bought = await c.request('diamondsPurchaseChips', { purchase_id: small._id });
    assert.equal(bought.status, 'Success');
    assert.deepEqual(bought.data, { chips: start.chips + small.chips, diamonds: start.diamonds - small.diamonds, purchase_chips: small.chips });

    assert.ok(big.diamonds > start.diamonds - small.diamonds, 'fixture: the big offer costs more than what is left');
    const poor = await c.request('diamondsPurchaseChips', { purchase_id: big._id });
    assert.equal(poor.status, 'error');
    assert.equal(poor.message, 'Not enough gems for this offer.');
    const row = t.server.store.findByPlayerId('device-buyer');
    assert.deepEqual([row.chips, row.diamonds], [bought.data.chips, bought.data.diamonds], 'a refusal changes nothing');

    for (const bad of [{}, { purchase_id: 7 }, { purchase_id: 'no-such-offer' }, { purchase_id: '' }]) {
      assert.equal((await c.request('diamondsPurchaseChips', bad)).status, 'error', JSON.stringify(bad));
    }
    // The coins of the exchange are counted as granted, in its transaction; refusals count nothing.
    assert.equal(exchanged(), before + small.chips);
    assert.equal(t.server.store.moneyTotals().difference, 0);
  });

  test('a burst of purchases spends the gems only once', async () => {
    const a = await t.connect();
    await signIn(a, 'device-racer');
    const row = t.server.store.findByPlayerId('device-racer');
    const offer = t.config.exchangeOffers[0];
    t.server.store.db.prepare('UPDATE users SET diamonds = ? WHERE id = ?').run(offer.diamonds, row.id);
    for (let i = 0; i < 5; i++) a.send('diamondsPurchaseChips', { purchase_id: offer._id });
    const replies = [];
    for (let i = 0; i < 5; i++) replies.push(await a.next('diamondsPurchaseChips'));
    assert.equal(replies.filter((r) => r.status === 'Success').length, 1);
    assert.equal(t.server.store.findByPlayerId('device-racer').diamonds, 0);
    assert.equal(t.server.store.moneyTotals().difference, 0, 'the coins of one exchange, counted once');
  });

  test('the daily reward opens every 24 hours by the server clock', async () => {
    const c = await t.connect();
    const login = await signIn(c, 'device-daily');
    assert.equal(login.data.dailyRewardsTime, 0, 'due at once for a new player');
    const { chips: reward, intervalSeconds } = t.config.dailyReward;

    const first = await c.request('dailyRewards', {});
    assert.equal(first.status, 'Success');
    assert.equal(first.data.dailyRewards, reward);
    assert.equal(first.data.chips, login.data.chips + reward);
    assert.equal(first.data.timer, intervalSeconds);

    t.clock.advance(23 * hour + 59 * 60 * 1000);
    const early = await c.request('dailyRewards', {});
    assert.notEqual(early.status, 'error', 'a wait is not an error: the client shows the time left');
    assert.notEqual(early.status, 'Success');
    assert.equal(early.data.timer, 60);
    assert.equal(early.data.chips, undefined, 'no balance change');
    assert.equal((await signIn(c, 'device-daily')).data.dailyRewardsTime, 60);

    t.clock.advance(60 * 1000);
    const second = await c.request('dailyRewards', {});
    assert.equal(second.status, 'Success');
    assert.equal(second.data.chips, login.data.chips + 2 * reward);

    // A clock set back does not hand out a reward; the wait restarts from the new time.
    t.clock.advance(-48 * hour);
    const back = await c.request('dailyRewards', {});
    assert.equal(back.status, 'fail');
    assert.equal(back.data.timer, intervalSeconds);
  });

  test('video rewards are capped per day and spaced out', async () => {
    const c = await t.connect();
    const login = await signIn(c, 'device-video');
    const { chips, perDay, minIntervalSeconds } = t.config.videoReward;
    // Watching takes the ad's length on the same clock, so the spacing is counted from each request.
    const watched = async () => {
      const adToken = await watchAd(t, 'device-video');
      t.clock.advance(-t.config.ads.placements.rewardedVideo.seconds * 1000);
      return c.request('videoSeenRewards', { adToken });
    };
    const first = await watched();
    assert.equal(first.status, 'Success');
    assert.equal(first.data.videoSeenRewards, chips);
    assert.equal(first.data.chips, login.data.chips + chips);
    assert.equal((await watched()).status, 'fail', 'too soon after the last one');
    for (let i = 1; i < perDay; i++) {
      t.clock.advance(minIntervalSeconds * 1000);
      assert.equal((await watched()).status, 'Success');
    }
    t.clock.advance(minIntervalSeconds * 1000);
    const capped = await watched();
    assert.equal(capped.message, 'No more video rewards today.');
    t.clock.advance(24 * hour);
    assert.equal((await watched()).status, 'Success');
  });
});

describe('operator switches', () => {
  let t;
  before(async () => { t = await startServer({ games: { stopped: true, message: 'Games are stopped for the night.' } }); });
  after(async () => { await t.close(); });

  test('admin endpoints want the token from the config', async () => {
    assert.equal((await t.admin('GET', 'status', undefined, null)).status, 401);
    assert.equal((await t.admin('GET', 'status', undefined, 'wrong-token-wrong-token')).status, 401);
    assert.equal((await t.admin('POST', 'maintenance', { on: true }, 'wrong-token-wrong-token')).status, 401);
    assert.equal(t.server.admin.status().maintenance.on, false);
    const ok = await t.admin('GET', 'status');
    assert.equal(ok.status, 200);
    assert.equal((await ok.json()).games.stopped, true);
    for (const body of ['not json', { on: 'yes' }, {}, { on: true, message: 5 }, 'x'.repeat(5000)]) {
      assert.equal((await t.admin('POST', 'maintenance', body)).status, 400, JSON.stringify(body).slice(0, 40));
    }
    assert.equal((await t.admin('POST', 'nothing', { on: true })).status, 404);
    assert.equal(t.server.admin.status().maintenance.on, false);
    assert.ok(adminToken.length >= 16);
  });

  test('tableList answers with "stop" while games are stopped, and follows the switch', async () => {
    const c = await t.connect();
    const login = await c.request('userLogin', deviceLogin('device-tables'));
    assert.equal(login.status, 'Success');
    await c.next('updateAdminMassage');
    const stopped = await c.next('tableList');
    assert.equal(stopped.status, 'error');
    assert.equal(stopped.message, 'Games are stopped for the night.');
    assert.deepEqual(stopped.data, { gameStatus: 'stop' });

    const running = c.next('tableList');
    assert.equal((await t.admin('POST', 'games', { stopped: false })).status, 200);
    assert.equal((await running).data.length, t.config.tableOffers.length);

    const again = c.next('tableList');
    await t.admin('POST', 'games', { stopped: true, message: 'Back soon.' });
    assert.deepEqual(await again, { en: 'tableList', data: { gameStatus: 'stop' }, status: 'error', message: 'Back soon.' });
  });

  test('maintenance tells every client, holds sign-ins and refuses requests', async () => {
    const c = await t.connect();
    await signIn(c, 'device-maint');
    const pushed = c.next('updateAdminMassage');
    await t.admin('POST', 'maintenance', { on: true, message: 'Upgrading.' });
    assert.deepEqual((await pushed).data, { msg: 'Upgrading.', MM: true });

    assert.equal((await c.request('dailyRewards', {})).message, 'Server is in maintenance. Try again after sometime.');
    const fresh = await t.connect();
    fresh.send('userLogin', deviceLogin('device-maint-2'));
    assert.deepEqual((await fresh.next('updateAdminMassage')).data, { msg: 'Upgrading.', MM: true });
    assert.equal(fresh.inbox.some((m) => m.en === 'userLogin'), false);
    assert.equal(t.server.store.findByPlayerId('device-maint-2'), undefined, 'no profile made meanwhile');

    const off = c.next('updateAdminMassage');
    await t.admin('POST', 'maintenance', { on: false });
    assert.deepEqual((await off).data, { msg: 'Upgrading.', MM: false });
    assert.equal((await signIn(fresh, 'device-maint-2')).status, 'Success');
  });
});
