// Handlers for the client benchmarks (tools/bench-compare.sh). They are added
// to the request table only when the server starts with --bench, and need no
// sign-in.
//
//   "benchEcho"   any data          -> "res" {"en":"benchEcho","data":<the same data>}
//   "benchStream" {"count","size"}  -> count pushes {"en":"benchPush","data":{"i","pad"}},
//                                      then {"en":"benchDone","data":{"count"}}
import { reply } from './envelope.js';

// Pushes per batch. After each batch the stream waits until Engine.IO has
// handed its buffer to the WebSocket (which happens once the previous write
// is done, so the stream runs at the speed the connection takes), then lets
// the event loop turn: writes that finish at once complete on nextTick, and
// without the turn a fast reader would keep every other connection waiting.
const batch = 512;
const nextTurn = () => new Promise((resolve) => setImmediate(resolve));

function waitForFlush(conn) {
  return new Promise((resolve) => {
    if (conn.readyState === 'closed') {
      resolve();
      return;
    }
    const done = () => {
      conn.off('drain', done);
      conn.off('close', done);
      resolve();
    };
    conn.on('drain', done);
    conn.on('close', done);
  });
}

function benchEcho(app, socket, data) {
  return reply('benchEcho', data);
}

async function benchStream(app, socket, data) {
  // protocol.js holds count and size to 1..1 000 000 and 0..65 536.
  const { count } = data;
  const pad = 'x'.repeat(data.size);
  const started = process.hrtime.bigint();
  let sent = 0;
  while (sent < count) {
    if (!socket.connected) return null;
    app.send(socket, reply('benchPush', { i: sent, pad }));
    sent++;
    if (sent % batch === 0) {
      if (socket.conn.writeBuffer.length > 0) await waitForFlush(socket.conn);
      await nextTurn();
    }
  }
  // The server's side of the stream: when this is close to what the client
  // measured, the server was the limit.
  const ms = Number(process.hrtime.bigint() - started) / 1e6;
  app.log.debug('bench', `streamed ${sent} pushes to ${socket.id} in ${ms.toFixed(1)} ms`);
  return reply('benchDone', { count: sent });
}

// en -> [handler, needs a signed-in player], as in server.js.
export const benchHandlers = {
  benchEcho: [benchEcho, false],
  benchStream: [benchStream, false],
};
