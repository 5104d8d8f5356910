// Runs this process's side of the leases (leases.js) on a timer: says it is alive, renews its leases three
// times per lease, hands over the tables it lost, and takes over the tables whose owner stopped renewing.
// With a lease of `ttlMs`, a table whose owner died runs again elsewhere within ttlMs + ttlMs / 3. `onRound`
// runs at the end of each round (who is online drops the processes that stopped saying they are alive).
export function startLeaseKeeper({ leases, clock, address, log = null, onLost = () => {}, onAdopt = () => false, onRound = () => {} }) {
  const everyMs = Math.max(1, Math.floor(leases.ttlMs / 3));
  let timer = null;
  let stopped = false;

  function tick() {
    const now = clock.now();
    try {
      leases.alive(address, now);
      for (const id of leases.renew(now)) {
        log?.warn('cluster', `table ${id} was taken over by another process`);
        onLost(id);
      }
      for (const lapsed of leases.lapsed(now)) {
        if (!leases.claim(lapsed.tableId, now)) continue; // another process was first
        // onAdopt loads the table from its committed state and runs it; false hands it back.
        let adopted = false;
        try {
          adopted = onAdopt(lapsed.tableId, lapsed) === true;
        } catch (e) {
          log?.error('cluster', `taking over table ${lapsed.tableId} failed: ${e.stack ?? e}`);
        }
        if (adopted) log?.info('cluster', `took over table ${lapsed.tableId} from ${lapsed.owner}`);
        else leases.handBack(lapsed.tableId, now);
      }
      onRound(now);
    } catch (e) {
      // The database is out of reach: the leases lapse and the tables move, which is what should happen.
      log?.error('cluster', `lease round failed: ${e.message}`);
    }
    if (!stopped) timer = clock.setTimer(tick, everyMs);
  }

  tick();
  return {
    everyMs,
    // A clean stop hands every table over at once.
    stop({ release = true } = {}) {
      stopped = true;
      if (timer !== null) clock.clearTimer(timer);
      if (!release) return;
      try {
        leases.releaseAll();
        leases.leave();
      } catch (e) {
        log?.error('cluster', `releasing the leases failed: ${e.message}`);
      }
    },
  };
}
