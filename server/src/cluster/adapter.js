// The socket.io adapter that joins the processes of a cluster (config cluster.redis): Redis pub/sub, chosen
// by server/bench/adapters.js (docs/server.md, Cluster). A room's messages then reach its connections on
// every process, and each signed-in connection sits in its player's room, so a push finds the player
// wherever they are connected.
import { createAdapter } from '@socket.io/redis-adapter';
import { createClient } from 'redis';

export const playerRoom = (userId) => `player:${userId}`;

// Resolves { close() } once both connections are up and the adapter is in place.
export async function joinRedisAdapter(io, url, log) {
  const pub = createClient({ url });
  const sub = pub.duplicate();
  // Named without the password the address carries.
  const where = (() => { try { const u = new URL(url); return `${u.hostname}:${u.port}`; } catch { return 'redis'; } })();
  for (const c of [pub, sub]) c.on('error', (e) => log.error('cluster', `redis ${where}: ${e.message}`));
  await Promise.all([pub.connect(), sub.connect()]);
  io.adapter(createAdapter(pub, sub));
  log.info('cluster', `rooms shared through redis at ${where}`);
  return {
    async close() {
      await Promise.allSettled([pub.quit(), sub.quit()]);
    },
  };
}
