// The end of a game: ranks, the pot's split, the house's take, and every ranked player's experience,
// level (and its reward) and game counts, all handed to the driver as coins to write together.
import { experienceFor, gainExperience, levelEntry } from '../profile.js';
import { account, eventResult, note, pay, recordGame, schedule, scaled, toHouse, toTable, writableSeat } from './context.js';
import { active } from './state.js';
import { pushBalance } from './turns.js';
import { revealWithResult } from './proof.js';

// The last player still on the board takes the next rank. Then the table waits for its players to say
// they are back.
export function endGame(c) {
  const { t, cfg } = c;
  for (const si of active(t)) {
    const s = writableSeat(c, si);
    s.finished = true;
    s.rank = t.ranks.length + 1;
    t.ranks = [...t.ranks, { userId: s.userId, playerId: s.playerId, name: s.name, seat: si, rank: s.rank, isBot: s.isBot }];
  }
  const split = cfg.payout[String(t.ms)] ?? [];
  const pot = t.pot;
  const won = t.ranks.map((r) => Math.floor((pot * (split[r.rank - 1] ?? 0)) / 100));
  const houseTake = pot - won.reduce((a, b) => a + b, 0);
  t.status = 'over';
  t.turn = null;
  t.hold = null;
  t.pot = 0;
  t.seats.forEach((s, si) => { if (s) writableSeat(c, si).back = s.isBot; });
  schedule(c, 'nextGame', scaled(c, cfg.nextGameSeconds));
  t.ranks.forEach((r, i) => { if (won[i] > 0) pay(c, r.userId, won[i]); });
  toHouse(c, houseTake);
  for (const r of t.ranks) if (!r.isBot) recordExperience(c, r);
  if (t.eventId) for (const r of t.ranks) if (!r.isBot) eventResult(c, r.userId, r.rank === 1);
  c.counts.gamesFinished++;
  const rows = t.ranks.map((r, i) => {
    const u = account(c, r.userId);
    const row = { playerId: r.playerId, rank: r.rank, name: r.name, wamount: won[i], chips: u ? u.chips : null,
      diamonds: u ? u.diamonds : null };
    if (u && !r.isBot) {
      Object.assign(row, { level: u.level, exp: u.exp, nexp: levelEntry(c.config, u.level).endExp,
        totalGames: u.totalGames, wonGames: u.wonGames });
    }
    return row;
  });
  while (rows.length < 4) rows.push({});
  note(c, `${t.id}: game ${t.game} over, ${t.ranks.map((r, i) => `${r.playerId} #${r.rank} +${won[i]}`).join(', ')}, house ${houseTake}`);
  toTable(c, 'userWinner', { pi: rows, nextIn: cfg.nextGameSeconds, ...revealWithResult(c) });
  for (const r of t.ranks) {
    const s = t.seats[r.seat];
    if (s && s.userId === r.userId) pushBalance(c, s);
  }
}

function recordExperience(c, r) {
  const u = account(c, r.userId);
  if (!u) return;
  const was = u.level;
  const g = gainExperience(c.config.levels, u.level, u.exp, experienceFor(r.rank));
  recordGame(c, r.userId, { ...g, won: r.rank === 1 });
  if (g.level !== was) {
    note(c, `${c.t.id}: ${r.playerId} reaches level ${g.level} (+${g.chips} chips, +${g.diamonds} diamonds)`);
  }
}
