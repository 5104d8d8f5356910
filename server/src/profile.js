// What the client reads about a player, built from a users row.

export function dailyRemainingMs(user, now, intervalMs) {
  const last = user.last_daily_ms;
  if (last === null || last === undefined) return 0;
  if (now < last) return intervalMs;
  return Math.max(0, intervalMs - (now - last));
}

export const seconds = (ms) => Math.ceil(ms / 1000);

export function picturePath(playerId) {
  return `pictures/${encodeURIComponent(playerId)}`;
}

export function levelEntry(config, level) {
  const levels = config.levels;
  return levels[Math.min(Math.max(0, level), levels.length - 1)];
}

// Experience for a finished game: something for playing, more for a better rank (docs/rules.md).
export const experience = { played: 10, byRank: [40, 20, 10] };

export function experienceFor(rank) {
  return experience.played + (experience.byRank[rank - 1] ?? 0);
}

// Adds `gain` to a player's experience. Each level's endExp, once reached, raises the level by one and the
// excess carries over; each level reached pays that level's chips and diamonds. The last level keeps at
// most its endExp.
export function gainExperience(levels, level, exp, gain) {
  const last = levels.length - 1;
  let lv = Math.min(Math.max(0, level), last);
  let xp = Math.max(0, exp) + gain;
  let chips = 0;
  let diamonds = 0;
  while (lv < last && xp >= levels[lv].endExp) {
    xp -= levels[lv].endExp;
    lv++;
    chips += levels[lv].chips ?? 0;
    diamonds += levels[lv].diamonds ?? 0;
  }
  if (lv === last) xp = Math.min(xp, levels[last].endExp);
  return { level: lv, exp: xp, chips, diamonds };
}

// The "config" object of the sign-in reply.
export function clientConfig(config) {
  return {
    av: config.appVersions.av,
    iv: config.appVersions.iv,
    isPaytm: config.isPaytm,
    privateBet: [...config.privateBet],
    // Percent of the pot per rank, by seat count: what the table pays, so the client shows the same prize.
    payout: structuredClone(config.tables.payout),
    // The wallet fills in the player's own KYC details at sign-in (handlers/account.js).
    kyc: { hoderName: '', bankName: '', bankAcNum: '', ifsc: '', paytmNumber: '' },
  };
}

// The sign-in reply's "data".
export function signInData(user, config, now) {
  const data = {
    _id: user.oid,
    userId: user.user_id,
    userName: user.user_name,
    firstName: user.first_name,
    lastName: user.last_name,
    playerId: user.player_id,
    isFacebook: user.is_facebook === 1,
    level: user.level,
    exp: user.exp,
    nexp: levelEntry(config, user.level).endExp,
    pp: picturePath(user.player_id),
    country: user.country,
    chips: user.chips,
    diamonds: user.diamonds,
    isGameReg: config.isPaytm === 1 ? user.is_game_reg : 0,
    dailyRewardsTime: seconds(dailyRemainingMs(user, now, config.dailyReward.intervalSeconds * 1000)),
    ult: 'login',
    config: clientConfig(config),
  };
  if (user.tbid) data.tbid = user.tbid;
  return data;
}

// One friend record, as the first element of a "viewFriends" entry's "uInfo".
export function friendRecord(user, online) {
  return {
    _id: user.oid,
    playerId: user.player_id,
    userName: user.user_name,
    isFacebook: user.is_facebook === 1,
    isOnline: user.tbid ? 2 : online ? 1 : 0,
    tbid: user.tbid ?? '',
    level: user.level,
    pp: picturePath(user.player_id),
  };
}

export function profileRecord(user, online) {
  return {
    playerId: user.player_id,
    isFacebook: user.is_facebook === 1,
    name: user.user_name,
    tbid: user.tbid ?? '',
    isOnline: user.tbid ? 2 : online ? 1 : 0,
    level: user.level,
    exp: user.exp,
    pp: picturePath(user.player_id),
    totalGames: user.total_games,
    totalWinGames: user.won_games,
    totalLoseGames: user.total_games - user.won_games,
  };
}
