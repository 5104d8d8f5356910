// The floor of the real-socket load bench (server/bench/sockets.js): a bare
// socket.io server with the game server's traffic pattern and nothing else.
// A "req" {en: "join"} puts the connection in a room of four ("joined" back
// once the room is full); every later "req" is answered with one "res" to
// the sender and two pushes to its room, nine messages out, as a roll is
// ("RC": the reply-less "AD" and "RD" to the four). No game, no storage.
//
// Prints "LISTENING <port>"; GET /load[?reset=1] gives the event-loop delay
// {p50, p99, max} in ms beyond its 5 ms sampling, as the game server's
// /admin/load does.
import http from 'node:http';
import { monitorEventLoopDelay } from 'node:perf_hooks';
import { Server } from 'socket.io';

let delay = monitorEventLoopDelay({ resolution: 5 });
delay.enable();
const ms = (ns) => Math.max(0, ns / 1e6 - 5);

const httpServer = http.createServer((req, res) => {
  if (!req.url.startsWith('/load')) {
    res.writeHead(404);
    res.end();
    return;
  }
  const body = { eventLoop: { p50: ms(delay.percentile(50)), p99: ms(delay.percentile(99)), max: ms(delay.max) } };
  if (req.url.includes('reset=1')) delay.reset();
  res.writeHead(200, { 'Content-Type': 'application/json' });
  res.end(JSON.stringify(body));
});
const io = new Server(httpServer, { transports: ['websocket'], serveClient: false });
let room = 0;
let inRoom = [];
io.on('connection', (socket) => {
  socket.on('req', (msg) => {
    if (msg?.en === 'join') {
      socket.data.room = `room:${room}`;
      socket.join(socket.data.room);
      inRoom.push(socket);
      if (inRoom.length === 4) {
        for (const s of inRoom) s.emit('res', { en: 'joined', data: { room } });
        inRoom = [];
        room++;
      }
      return;
    }
    const si = msg?.data?.k ?? 0;
    socket.emit('res', { en: 'RC', data: {}, status: 'Success' });
    io.to(socket.data.room).emit('res', { en: 'AD', data: { si } });
    io.to(socket.data.room).emit('res', { en: 'RD', data: { dv: 1 + (si % 6), auto: false, si } });
  });
});
httpServer.listen(0, '127.0.0.1', () => process.stdout.write(`LISTENING ${httpServer.address().port}\n`));
process.on('SIGTERM', () => process.exit(0));
