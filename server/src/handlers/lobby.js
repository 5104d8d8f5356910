// Lobby requests: listings, rewards, the gem exchange, friends and profiles. The fields were checked
// against protocol.js before these run.
import { RequestError, reply, success } from '../envelope.js';
import { friendRecord, profileRecord, seconds } from '../profile.js';

export async function levelRewards(app) {
  const list = app.config.levels.map((l) => ({
    level: l.level, startExp: l.startExp ?? 0, endExp: l.endExp, chips: l.chips ?? 0, diamonds: l.diamonds ?? 0,
  }));
  return success('levelRewards', list);
}

export async function diamondPurchaseChipsStore(app) {
  const list = app.config.exchangeOffers.map((o) => ({ _id: o._id, name: o.name ?? '', chips: o.chips, diamonds: o.diamonds }));
  return success('diamondPurchaseChipsStore', list);
}

export async function diamondsPurchaseChips(app, socket, data, user) {
  const en = 'diamondsPurchaseChips';
  const offer = app.config.exchangeOffers.find((o) => o._id === data.purchase_id);
  if (!offer) throw new RequestError('This offer is not available.', en);
  const after = app.store.exchange(user.id, offer.diamonds, offer.chips);
  if (!after) throw new RequestError('Not enough gems for this offer.', en);
  app.log.info('store', `player ${user.user_id} exchanged ${offer.diamonds} gems for ${offer.chips} coins`);
  return success(en, { chips: after.chips, diamonds: after.diamonds, purchase_chips: offer.chips }, 'Coins added successfully!');
}

export async function tableList(app) {
  return app.tableListMessage();
}

export async function dailyRewards(app, socket, data, user) {
  const { chips, intervalSeconds } = app.config.dailyReward;
  const intervalMs = intervalSeconds * 1000;
  const r = app.store.claimDaily(user.id, app.clock.now(), intervalMs, chips);
  if (!r.granted) {
    // Not "error": the client then shows how long is left instead of an alert.
    return reply('dailyRewards', { timer: seconds(r.remainingMs) }, { status: 'fail', message: 'Daily reward is not ready yet.' });
  }
  app.log.info('rewards', `player ${user.user_id} collected the daily reward`);
  return success('dailyRewards', {
    chips: r.user.chips, diamonds: r.user.diamonds, dailyRewards: chips, timer: seconds(r.remainingMs),
  }, 'Daily reward collected.');
}

// A video is rewarded only for an ad the service served to this player and saw played to its end,
// and only once; a request without a token passes only while the service is in test mode.
export async function videoSeenRewards(app, socket, data, user) {
  const en = 'videoSeenRewards';
  const { chips, perDay, minIntervalSeconds } = app.config.videoReward;
  const token = data.adToken;
  if (token === undefined) {
    if (!app.ads.testMode) {
      app.log.warn('ads', `player ${user.user_id} asked for a video reward without an ad token`);
      return reply(en, {}, { status: 'fail', message: 'This video cannot be rewarded.' });
    }
  } else {
    const refusal = app.ads.redeem(token, user.player_id);
    if (refusal) {
      app.log.warn('ads', `player ${user.user_id} asked for a video reward with a ${refusal} ad token`);
      const text = refusal === 'used' ? 'This video was already rewarded.' : 'This video cannot be rewarded.';
      return reply(en, {}, { status: 'fail', message: text });
    }
  }
  const now = app.clock.now();
  const day = new Date(now).toISOString().slice(0, 10);
  const r = app.store.claimVideo(user.id, now, day, perDay, minIntervalSeconds * 1000, chips);
  if (!r.granted) {
    // The watch still counts once the wait is over.
    if (token !== undefined) app.ads.release(token);
    const text = r.reason === 'limit' ? 'No more video rewards today.' : 'Please wait a little before the next video reward.';
    return reply(en, {}, { status: 'fail', message: text });
  }
  return success(en, { chips: r.user.chips, diamonds: r.user.diamonds, videoSeenRewards: chips },
    'Video reward collected.');
}

export async function viewFriends(app, socket, data, user) {
  const list = app.store.friendsOf(user.id).map((f) => ({ uInfo: [friendRecord(f, app.presence.statusOf(f))] }));
  return success('viewFriends', list);
}

export async function viewProfile(app, socket, data) {
  const en = 'viewProfile';
  const other = app.store.findByPlayerId(data.playerId);
  if (!other) throw new RequestError('Player not found.', en);
  return success(en, profileRecord(other, app.presence.statusOf(other)));
}

// Pictures are generated from the player id, so there is no avatar to change yet.
export async function updateAvatar() {
  return null;
}
