// Each player's progress in each event: the level (games won), the attempts used (-1: never entered) and
// the gifts collected. Results are written in the table's commit; gems and gifts in one transaction each.
const dayMs = 24 * 3600 * 1000;

// The event running at `now`. One that repeats (`repeatDays`) runs in rounds from its start, each round an
// event of its own: its id gains the round's number, so progress, gifts and the client's ladder start afresh.
export function currentEvent(config, now) {
  const e = config.events.find((x) => Date.parse(x.start) <= now && now < Date.parse(x.end));
  if (!e || !e.repeatDays) return e ?? null;
  const start = Date.parse(e.start);
  const period = e.repeatDays * dayMs;
  const round = Math.floor((now - start) / period);
  const roundStart = start + round * period;
  const roundEnd = Math.min(roundStart + period, Date.parse(e.end));
  return { ...e, event_id: `${e.event_id}-${round + 1}`, start: new Date(roundStart).toISOString(),
    end: new Date(roundEnd).toISOString() };
}

// The configured event an id names: its own id, or a round of a repeating one.
export function eventOfId(config, eventId) {
  return config.events.find((e) => e.event_id === eventId
    || (e.repeatDays && eventId.startsWith(`${e.event_id}-`) && /^\d+$/.test(eventId.slice(e.event_id.length + 1))));
}

export function createEvents(app) {
  const { store } = app;
  const db = store.db;
  const q = {
    get: db.prepare('SELECT level, attempts, collected FROM event_progress WHERE user_id = ? AND event_id = ?'),
    ensure: db.prepare('INSERT OR IGNORE INTO event_progress (user_id, event_id) VALUES (?, ?)'),
    enter: db.prepare('UPDATE event_progress SET attempts = 0 WHERE user_id = ? AND event_id = ? AND attempts < 0'),
    win: db.prepare('UPDATE event_progress SET level = MIN(level + 1, @top) WHERE user_id = @userId AND event_id = @eventId'),
    lose: db.prepare('UPDATE event_progress SET attempts = MAX(attempts, 0) + 1 WHERE user_id = @userId AND event_id = @eventId'),
    setAttempts: db.prepare(`UPDATE event_progress SET attempts = @attempts
      WHERE user_id = @userId AND event_id = @eventId AND attempts >= @allowed`),
    payGems: db.prepare('UPDATE users SET diamonds = diamonds - @price WHERE id = @id AND diamonds >= @price'),
    collect: db.prepare(`UPDATE event_progress SET collected = collected + 1
      WHERE user_id = @userId AND event_id = @eventId AND collected = @was`),
    gift: db.prepare('UPDATE users SET chips = chips + @chips, diamonds = diamonds + @diamonds WHERE id = @id'),
  };
  const progress = (userId, eventId) => q.get.get(userId, eventId) ?? { level: 0, attempts: -1, collected: 0 };
  const byId = (eventId) => eventOfId(app.config, eventId);

  return {
    progress,
    current: () => currentEvent(app.config, app.clock.now()),

    enter(userId, eventId) {
      store.transaction(() => {
        q.ensure.run(userId, eventId);
        q.enter.run(userId, eventId);
      });
    },

    // Inside the table's commit. An event no longer configured still keeps its results.
    recordResult(userId, eventId, won) {
      q.ensure.run(userId, eventId);
      if (won) q.win.run({ userId, eventId, top: byId(eventId)?.gifts.length ?? Number.MAX_SAFE_INTEGER });
      else q.lose.run({ userId, eventId });
    },

    // Gems for one more attempt, only once the attempts are used up. { refusal } or { user, progress }.
    buyAttempt: db.transaction((userId, event) => {
      const p = progress(userId, event.event_id);
      if (p.attempts < event.attempts) return { refusal: 'notUsedUp' };
      if (q.payGems.run({ id: userId, price: event.diamonds }).changes !== 1) return { refusal: 'gems' };
      q.setAttempts.run({ userId, eventId: event.event_id, attempts: event.attempts - 1, allowed: event.attempts });
      return { user: store.getById(userId), progress: progress(userId, event.event_id) };
    }),

    // The next gift of the ladder, once its level is reached; each gift once. null when none is due.
    collect: db.transaction((userId, event) => {
      const p = progress(userId, event.event_id);
      const gift = event.gifts[p.collected];
      if (!gift || p.level < gift.level) return null;
      if (q.collect.run({ userId, eventId: event.event_id, was: p.collected }).changes !== 1) return null;
      const chips = gift.chips ?? 0;
      const diamonds = gift.diamonds ?? 0;
      q.gift.run({ id: userId, chips, diamonds });
      store.countCoins('events', chips);
      return { gift: { chips, diamonds }, user: store.getById(userId) };
    }),
  };
}
