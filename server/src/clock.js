// Time source in milliseconds since the epoch, and the timers that run on it.
// Tests pass a hand-driven one whose timers fire only when the test advances it.
export const systemClock = {
  now: () => Date.now(),
  setTimer: (fn, ms) => setTimeout(fn, Math.max(0, ms)),
  clearTimer: (h) => clearTimeout(h),
};

export function manualClock(start = Date.UTC(2024, 0, 1)) {
  let t = start;
  let seq = 0;
  const timers = new Map(); // handle -> { at, fn }
  const due = () => {
    let best = null;
    for (const [h, e] of timers) {
      if (e.at <= t && (best === null || e.at < best[1].at || (e.at === best[1].at && h < best[0]))) best = [h, e];
    }
    return best;
  };
  const clock = {
    now: () => t,
    setTimer(fn, ms) {
      const h = ++seq;
      timers.set(h, { at: t + Math.max(0, ms), fn });
      return h;
    },
    clearTimer(h) { timers.delete(h); },
    // Moves time forward, firing each timer that falls due on the way, in order.
    advance(ms) {
      const end = t + ms;
      for (;;) {
        const next = clock.nextAt();
        if (next === null || next > end) break;
        t = Math.max(t, next);
        for (let d = due(); d; d = due()) {
          timers.delete(d[0]);
          d[1].fn();
        }
      }
      t = end;
    },
    set(ms) { t = ms; },
    // When the earliest pending timer fires, or null.
    nextAt() {
      let m = null;
      for (const e of timers.values()) if (m === null || e.at < m) m = e.at;
      return m;
    },
    pending: () => timers.size,
  };
  return clock;
}
