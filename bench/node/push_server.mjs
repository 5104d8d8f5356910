// A raw Engine.IO v4 / Socket.IO v5 push server for the client-bound
// comparison (tools/bench-compare.sh). It speaks just enough of the protocol
// for a WebSocket client: the upgrade, the Engine.IO handshake, the namespace
// join, and one request, "req" {"en":"benchStream","data":{"count":N,"size":S}},
// answered by N pushes "res" {"en":"benchPush","data":{"i":k,"pad":"<S x>"}}
// and then {"en":"benchDone","data":{"count":N}}.
//
// Every stream is framed ahead of time (WebSocket frames of Engine.IO
// packets, cut into 1 MiB chunks) and written chunk by chunk, waiting only for
// the socket to drain, so the sender costs next to nothing and the client is
// what is measured.
//
//   node bench/node/push_server.mjs [--port 0] [--count 100000] [--sizes 100,1000] [--push-on-join SIZE]
//
// --push-on-join sends the stream of that size to every client as soon as it
// joins, unasked: a burst at the game client itself, whatever it requests.
//
// Prints "LISTENING <port>" once ready; a stream asked for with another count
// or size is an error reply. Stops on SIGTERM.
import crypto from 'node:crypto';
import http from 'node:http';

const opts = { port: 0, count: 100000, sizes: [100, 1000], pushOnJoin: null };
const argv = process.argv.slice(2);
for (let i = 0; i < argv.length; i++) {
  const a = argv[i];
  if (a === '--port') opts.port = Number(argv[++i]);
  else if (a === '--count') opts.count = Number(argv[++i]);
  else if (a === '--sizes') opts.sizes = argv[++i].split(',').map(Number);
  else if (a === '--push-on-join') opts.pushOnJoin = Number(argv[++i]);
  else { process.stderr.write(`push_server: unknown flag ${a}\n`); process.exit(2); }
}
if (!Number.isInteger(opts.count) || opts.count < 1 || opts.count > 1e6 ||
    !opts.sizes.every((s) => Number.isInteger(s) && s >= 0 && s <= 65536)) {
  process.stderr.write('push_server: --count 1..1000000, --sizes 0..65536 each\n');
  process.exit(2);
}

const kChunk = 1 << 20;

// One unmasked text frame (server to client).
function frame(text) {
  const payload = Buffer.from(text);
  const n = payload.length;
  let head;
  if (n < 126) head = Buffer.from([0x81, n]);
  else if (n < 65536) { head = Buffer.alloc(4); head[0] = 0x81; head[1] = 126; head.writeUInt16BE(n, 2); }
  else { head = Buffer.alloc(10); head[0] = 0x81; head[1] = 127; head.writeBigUInt64BE(BigInt(n), 2); }
  return Buffer.concat([head, payload]);
}

const event = (arg) => frame(`42${JSON.stringify(['res', arg])}`);

function buildStream(count, size) {
  const pad = 'x'.repeat(size);
  const chunks = [];
  let parts = [];
  let length = 0;
  const add = (buf) => {
    parts.push(buf);
    length += buf.length;
    if (length >= kChunk) {
      chunks.push(Buffer.concat(parts));
      parts = [];
      length = 0;
    }
  };
  for (let i = 0; i < count; i++) add(event({ en: 'benchPush', data: { i, pad } }));
  add(event({ en: 'benchDone', data: { count } }));
  if (parts.length) chunks.push(Buffer.concat(parts));
  return chunks;
}

if (opts.pushOnJoin !== null && !opts.sizes.includes(opts.pushOnJoin)) opts.sizes.push(opts.pushOnJoin);
const streams = new Map(opts.sizes.map((s) => [`${opts.count}/${s}`, buildStream(opts.count, s)]));

// Frames from the client are masked; returns [{opcode, text}] and the rest.
function readFrames(buf) {
  const frames = [];
  let at = 0;
  for (;;) {
    if (buf.length - at < 2) break;
    const opcode = buf[at] & 0x0f;
    let n = buf[at + 1] & 0x7f;
    let head = 2;
    if (n === 126) { if (buf.length - at < 4) break; n = buf.readUInt16BE(at + 2); head = 4; }
    else if (n === 127) { if (buf.length - at < 10) break; n = Number(buf.readBigUInt64BE(at + 2)); head = 10; }
    const masked = (buf[at + 1] & 0x80) !== 0;
    const keyAt = at + head;
    if (masked) head += 4;
    if (buf.length - at < head + n) break;
    const payload = Buffer.from(buf.subarray(at + head, at + head + n));
    if (masked) for (let k = 0; k < n; k++) payload[k] ^= buf[keyAt + (k & 3)];
    frames.push({ opcode, text: payload.toString() });
    at += head + n;
  }
  return [frames, buf.subarray(at)];
}

async function writeAll(socket, chunks) {
  for (const chunk of chunks) {
    if (socket.destroyed) return;
    if (!socket.write(chunk)) await new Promise((resolve) => socket.once('drain', resolve));
  }
}

const server = http.createServer((req, res) => { res.writeHead(400); res.end(); });
server.on('upgrade', (req, socket) => {
  const key = req.headers['sec-websocket-key'];
  if (!key || !req.url.startsWith('/socket.io/')) return socket.destroy();
  const accept = crypto.createHash('sha1').update(`${key}258EAFA5-E914-47DA-95CA-C5AB0DC85B11`).digest('base64');
  socket.setNoDelay(true);
  socket.write(`HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
               `Sec-WebSocket-Accept: ${accept}\r\n\r\n`);
  const sid = crypto.randomBytes(8).toString('hex');
  socket.write(frame(`0${JSON.stringify({ sid, upgrades: [], pingInterval: 25000, pingTimeout: 60000, maxPayload: 1e6 })}`));
  let pending = Buffer.alloc(0);
  socket.on('data', (data) => {
    let frames;
    [frames, pending] = readFrames(Buffer.concat([pending, data]));
    for (const f of frames) {
      if (f.opcode === 8) return socket.end();
      if (f.opcode !== 1) continue;
      if (f.text.startsWith('40')) {
        socket.write(frame(`40${JSON.stringify({ sid: `${sid}-ns` })}`));
        if (opts.pushOnJoin !== null) writeAll(socket, streams.get(`${opts.count}/${opts.pushOnJoin}`));
      }
      else if (f.text.startsWith('42')) {
        let msg;
        try { msg = JSON.parse(f.text.slice(2)); } catch { continue; }
        const data = msg?.[1]?.data ?? {};
        const chunks = msg?.[1]?.en === 'benchStream' && streams.get(`${data.count}/${data.size}`);
        if (chunks) writeAll(socket, chunks);
        else socket.write(event({ en: msg?.[1]?.en, status: 'Fail', message: `no stream of ${data.count} x ${data.size}` }));
      }
    }
  });
  socket.on('error', () => {});
});
server.listen(opts.port, '127.0.0.1', () => process.stdout.write(`LISTENING ${server.address().port}\n`));
process.on('SIGTERM', () => { server.close(); process.exit(0); });
