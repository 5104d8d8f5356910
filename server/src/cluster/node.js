// This process as one of several on one database (config "cluster"): its leases, and the keeper that renews
// them, hands over the tables it lost and takes over those of a process that died.
import { createLeases, newNodeId } from './leases.js';
import { startLeaseKeeper } from './keeper.js';

export function createClusterNode(app) {
  const cfg = app.config.cluster;
  if (!cfg?.enabled) return null;
  const leases = createLeases(app.store.db, { nodeId: newNodeId(), ttlMs: cfg.leaseSeconds * 1000 });
  let keeper = null;
  return {
    leases,
    // Once the process listens; `address` is where the others can reach it.
    start(address) {
      keeper ??= startLeaseKeeper({
        leases, clock: app.clock, address, log: app.log,
        onLost: (id) => app.tables.dropTable(id),
        // The owner was last known alive at its last renewal.
        onAdopt: (id, lease) => app.tables.takeOver(id, lease.expiresMs - leases.ttlMs),
        onRound: (now) => app.clusterPresence?.checkNodes(now),
      });
    },
    stop() {
      keeper?.stop();
      keeper = null;
    },
    status: () => ({ node: leases.nodeId, nodes: leases.nodes(), leases: leases.all(),
      // Players connected to some process, as this one knows them (null without the shared adapter).
      online: app.clusterPresence?.onlineCount() ?? null }),
  };
}
