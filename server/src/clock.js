// Time source in milliseconds since the epoch. Tests pass a hand-driven one.
export const systemClock = { now: () => Date.now() };

export function manualClock(start = Date.UTC(2024, 0, 1)) {
  let t = start;
  return {
    now: () => t,
    advance(ms) { t += ms; },
    set(ms) { t = ms; },
  };
}
