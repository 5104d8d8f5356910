// One of the three server processes of bench/adapters.js: a bare socket.io server joined to the others by
// the adapter named on the command line. A connection joins the room its handshake names; a "req" of a
// room's member is answered as the game answers a table step: nine messages to the whole room.
//   node adapter_node.js --adapter redis|redis-streams|postgres|none   (addresses in MARIGOLD_BENCH_REDIS / _PG)
import http from 'node:http';
import { parseArgs } from 'node:util';
import { Server } from 'socket.io';

const { values: opt } = parseArgs({ options: { adapter: { type: 'string', default: 'none' } } });
const pad = 'x'.repeat(160); // about the size of the game's pushes ("UTS", "RD", "MUK", "GT" is larger)

async function adapter(kind) {
  if (kind === 'none') return null;
  if (kind === 'redis' || kind === 'redis-streams') {
    const { createClient } = await import('redis');
    const client = createClient({ url: process.env.MARIGOLD_BENCH_REDIS });
    client.on('error', (e) => process.stderr.write(`redis: ${e.message}\n`));
    await client.connect();
    if (kind === 'redis-streams') {
      const { createAdapter } = await import('@socket.io/redis-streams-adapter');
      return createAdapter(client);
    }
    const sub = client.duplicate();
    sub.on('error', (e) => process.stderr.write(`redis: ${e.message}\n`));
    await sub.connect();
    const { createAdapter } = await import('@socket.io/redis-adapter');
    return createAdapter(client, sub);
  }
  if (kind === 'postgres') {
    const pg = (await import('pg')).default;
    const pool = new pg.Pool({ connectionString: process.env.MARIGOLD_BENCH_PG, max: 4 });
    pool.on('error', (e) => process.stderr.write(`pg: ${e.message}\n`));
    // Its table for large packets is made by adapters.js before the processes start.
    const { createAdapter } = await import('@socket.io/postgres-adapter');
    return createAdapter(pool);
  }
  throw new Error(`unknown adapter ${kind}`);
}

const made = await adapter(opt.adapter);
const server = http.createServer();
const io = new Server(server, made ? { adapter: made } : {});
io.on('connection', (socket) => {
  const room = String(socket.handshake.query.room ?? '');
  if (room) socket.join(room);
  socket.on('req', (m) => {
    for (let k = 0; k < 9; k++) io.to(room).emit('res', { seq: m.seq, k, pad });
  });
});
server.listen(0, '127.0.0.1', () => process.stdout.write(`LISTENING ${server.address().port}\n`));
process.on('SIGTERM', () => process.exit(0));
