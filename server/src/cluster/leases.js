// Table leases for several server processes on one database. A table runs in the one process that holds
// its lease; the owner renews its leases well before they lapse, and a lease that lapsed (the owner died,
// hung or lost the database) can be claimed by any other process, which then carries the table on from
// its committed state. Every change is one conditional statement, so two processes never both win.
import crypto from 'node:crypto';
import os from 'node:os';

// A name for this process that no other process, here or on another machine, has had.
export const newNodeId = () => `${os.hostname()}:${process.pid}:${crypto.randomBytes(4).toString('hex')}`;

export function createLeases(db, { nodeId, ttlMs = 5000 }) {
  const q = {
    // Taken when free, lapsed, or already ours; a new owner bumps the epoch.
    claim: db.prepare(`INSERT INTO table_leases (table_id, owner, epoch, expires_ms) VALUES (@tableId, @owner, 1, @until)
      ON CONFLICT (table_id) DO UPDATE SET
        epoch = CASE WHEN table_leases.owner = excluded.owner THEN table_leases.epoch ELSE table_leases.epoch + 1 END,
        owner = excluded.owner, expires_ms = excluded.expires_ms
      WHERE table_leases.owner = excluded.owner OR table_leases.expires_ms <= @now`),
    renew: db.prepare('UPDATE table_leases SET expires_ms = @until WHERE owner = @owner'),
    held: db.prepare('SELECT table_id, epoch FROM table_leases WHERE owner = ? ORDER BY table_id'),
    release: db.prepare('DELETE FROM table_leases WHERE table_id = ? AND owner = ?'),
    releaseAll: db.prepare('DELETE FROM table_leases WHERE owner = ?'),
    lease: db.prepare('SELECT table_id, owner, epoch, expires_ms FROM table_leases WHERE table_id = ?'),
    lapsed: db.prepare('SELECT table_id, owner, epoch, expires_ms FROM table_leases WHERE expires_ms <= ? ORDER BY expires_ms, table_id'),
    // Owned by nobody (''), lapsed: the next claim of any process wins it.
    handBack: db.prepare("UPDATE table_leases SET owner = '', expires_ms = @now WHERE table_id = @tableId AND owner = @owner"),
    all: db.prepare('SELECT table_id, owner, epoch, expires_ms FROM table_leases ORDER BY owner, table_id'),
    alive: db.prepare(`INSERT INTO cluster_nodes (id, address, started_ms, alive_ms) VALUES (@id, @address, @now, @now)
      ON CONFLICT (id) DO UPDATE SET address = excluded.address, alive_ms = excluded.alive_ms`),
    leave: db.prepare('DELETE FROM cluster_nodes WHERE id = ?'),
    nodes: db.prepare('SELECT id, address, started_ms, alive_ms FROM cluster_nodes ORDER BY started_ms, id'),
  };
  const row = (r) => (r ? { tableId: r.table_id, owner: r.owner, epoch: r.epoch, expiresMs: r.expires_ms } : null);
  // The tables this process holds, each with when its lease runs out unless renewed: id -> expires_ms. A
  // process cut off from the database for longer than a lease cannot renew, and another may have taken its
  // tables over by the time it is back: past that time it must claim a table again before writing it.
  let mine = new Map();

  return {
    nodeId,
    ttlMs,
    // True when this process now holds the table's lease (new, lapsed or its own already).
    claim(tableId, now) {
      const won = q.claim.run({ tableId, owner: nodeId, until: now + ttlMs, now }).changes === 1;
      if (won) mine.set(tableId, now + ttlMs);
      return won;
    },
    // Extends every lease of this process; returns the tables it lost since the last renewal (taken by
    // another process after they lapsed), which it must stop running.
    renew(now) {
      const kept = db.transaction(() => {
        q.renew.run({ owner: nodeId, until: now + ttlMs });
        return new Set(q.held.all(nodeId).map((r) => r.table_id));
      })();
      const lost = [...mine.keys()].filter((id) => !kept.has(id));
      mine = new Map([...kept].map((id) => [id, now + ttlMs]));
      return lost;
    },
    release(tableId) {
      mine.delete(tableId);
      q.release.run(tableId, nodeId);
    },
    // A process that stops cleanly hands its tables over at once instead of letting them lapse.
    releaseAll() {
      mine.clear();
      q.releaseAll.run(nodeId);
    },
    // Held, and surely still ours at `now`.
    holds: (tableId, now) => (mine.get(tableId) ?? -Infinity) > now,
    lease: (tableId) => row(q.lease.get(tableId)),
    // A table this process claimed but cannot run: its lease lapses now, for whichever process can.
    handBack(tableId, now) {
      mine.delete(tableId);
      q.handBack.run({ tableId, owner: nodeId, now });
    },
    // Lapsed leases, the longest lapsed first: the tables to take over (never one this process runs).
    lapsed: (now) => q.lapsed.all(now).map(row).filter((l) => !mine.has(l.tableId)),
    all: () => q.all.all().map(row),

    // The processes of the cluster, each as last seen.
    alive: (address, now) => { q.alive.run({ id: nodeId, address, now }); },
    leave: () => { q.leave.run(nodeId); },
    nodes: () => q.nodes.all().map((r) => ({ id: r.id, address: r.address, startedMs: r.started_ms, aliveMs: r.alive_ms })),
  };
}
