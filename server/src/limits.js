// Allowances for what a hostile client would repeat: failed room codes, new profiles, wrong device secrets.
// Each allowance counts attempts per key (an account, a connection, an address) over a window; a key that
// uses up its allowance waits a pause that doubles each time it happens again, up to a cap, and a key
// quiet for a whole cap is forgotten. Counters live in memory: a restart forgets them, which costs an
// attacker a restart of the server they cannot cause.

// `max` attempts per `windowMs`; the first pause is one window, the longest `maxPauseMs`.
export function createCounter(clock, { max, windowMs, maxPauseMs }) {
  const entries = new Map(); // key -> { start, count, strikes, until }
  let sweptAt = clock.now();

  // Drops keys that are neither counting nor paused nor remembered for their strikes; at most once a window,
  // so a flood of keys costs its memory for one window only.
  function sweep(now) {
    if (now - sweptAt < windowMs) return;
    sweptAt = now;
    for (const [key, e] of entries) {
      if (now - e.start >= windowMs && now >= e.until && (e.strikes === 0 || now - e.until >= maxPauseMs)) entries.delete(key);
    }
  }

  return {
    // Milliseconds `key` must still wait; 0 when it may go on.
    wait(key) {
      const e = entries.get(key);
      const now = clock.now();
      return e && e.until > now ? e.until - now : 0;
    },
    // Counts one attempt of `key`; the wait that follows it (0 while the allowance lasts).
    hit(key) {
      const now = clock.now();
      sweep(now);
      let e = entries.get(key);
      if (!e) entries.set(key, (e = { start: now, count: 0, strikes: 0, until: 0 }));
      if (e.strikes > 0 && now - e.until >= maxPauseMs) e.strikes = 0;
      if (now - e.start >= windowMs || now < e.start) {
        e.start = now;
        e.count = 0;
      }
      e.count++;
      if (e.count < max) return 0;
      const pause = Math.min(windowMs * 2 ** e.strikes, maxPauseMs);
      e.strikes++;
      e.until = now + pause;
      e.start = e.until;
      e.count = 0;
      return pause;
    },
    size: () => entries.size,
  };
}

const scopes = ['account', 'connection', 'address'];

// One allowance over several scopes at once: `limit` names `perAccount`, `perConnection` and `perAddress`
// (0 leaves that scope out), `windowSeconds` and `maxPauseSeconds`, scaled by `timeScale` like the tables.
export function createAllowance(clock, timeScale, limit) {
  const windowMs = limit.windowSeconds * 1000 * timeScale;
  const maxPauseMs = Math.max(windowMs, limit.maxPauseSeconds * 1000 * timeScale);
  const counters = {};
  for (const scope of scopes) {
    const max = limit[`per${scope[0].toUpperCase()}${scope.slice(1)}`] ?? 0;
    if (max > 0) counters[scope] = createCounter(clock, { max, windowMs, maxPauseMs });
  }
  const each = (keys, fn) => Object.entries(counters).filter(([scope]) => keys[scope] !== undefined)
    .map(([scope, counter]) => fn(counter, String(keys[scope])));
  return {
    // The longest wait of the keys given ({ account, connection, address }); 0 when none waits.
    wait: (keys) => Math.max(0, ...each(keys, (counter, key) => counter.wait(key))),
    // Counts one attempt for every key given; the longest wait that follows.
    hit: (keys) => Math.max(0, ...each(keys, (counter, key) => counter.hit(key))),
  };
}

// The keys of a request: its player (when signed in), its connection and the address it comes from.
export function keysOf(socket, user = null) {
  return { account: user?.id, connection: socket.id, address: socket.handshake?.address ?? 'unknown' };
}

export const limitNames = ['roomCodes', 'newProfiles', 'deviceSecrets'];

export function createLimits(config, clock) {
  const scale = config.tables.timeScale;
  return Object.fromEntries(limitNames.map((name) => [name, createAllowance(clock, scale, config.limits[name])]));
}

// "Please wait 3 minutes." for a player-facing refusal.
export function waitText(ms) {
  const s = Math.max(1, Math.ceil(ms / 1000));
  if (s < 60) return `${s} second${s === 1 ? '' : 's'}`;
  const m = Math.ceil(s / 60);
  return `${m} minute${m === 1 ? '' : 's'}`;
}
