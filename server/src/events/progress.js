// Each player's progress in each event: the level (games won), the attempts used (-1: never entered) and
// the gifts collected. Results are written in the table's commit; gems and gifts in one transaction each.
export function currentEvent(config, now) {
  return config.events.find((e) => Date.parse(e.start) <= now && now < Date.parse(e.end)) ?? null;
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
  const byId = (eventId) => app.config.events.find((e) => e.event_id === eventId);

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
