// Node's socket.io-client against a local server started with --bench, the
// same measurements as bench/sio_compare.cpp (tools/bench-compare.sh runs both):
//   - round trips: "req" benchEcho, one at a time, from the emit until the
//     "res" handler has the reply; median and p99;
//   - a stream: "req" benchStream, from the emit until the handler has
//     benchDone; pushes per second, and the CPU time this process spent per
//     push (all its threads), which depends far less than the rate on how fast
//     the server sends.
// socket.io-client comes from server/node_modules (a devDependency there).
//
//   node bench/node/compare.mjs --port N [--host 127.0.0.1] [--rounds 5000]
//        [--warmup 500] [--count 100000] [--size 100] [--warm 0]
// --rounds 0 skips the round trips (the push server of bench/node serves only streams).
// --warm W reads W streams first and measures the next (V8 has compiled the
// handler and the parser by then); the first one's figures are printed beside
// as cold_*.
//
// Prints one JSON line on stdout; exits 1 with a line on stderr on failure.
import { createRequire } from 'node:module';

const require = createRequire(new URL('../../server/package.json', import.meta.url));
const { io } = require('socket.io-client');
const clientVersion = require('socket.io-client/package.json').version;

function fail(text) {
  process.stderr.write(`compare.mjs: ${text}\n`);
  process.exit(1);
}

function parseArgs(argv) {
  const s = { host: '127.0.0.1', port: 0, rounds: 5000, warmup: 500, count: 100000, size: 100, warm: 0 };
  const limits = { port: [1, 65535], rounds: [0, 1e7], warmup: [0, 1e7], count: [1, 1e6], size: [0, 65536],
    warm: [0, 100] };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    const key = arg.startsWith('--') ? arg.slice(2) : '';
    if (key !== 'host' && !(key in limits)) fail(`unknown option ${arg}`);
    if (i + 1 >= argv.length) fail(`${arg} needs a value`);
    const value = argv[++i];
    if (key === 'host') {
      s.host = value;
      continue;
    }
    const [min, max] = limits[key];
    const n = Number(value);
    if (!/^\d+$/.test(value) || n < min || n > max) fail(`${arg} wants a number from ${min} to ${max}`);
    s[key] = n;
  }
  if (!s.port) fail('--port is required');
  return s;
}

const settings = parseArgs(process.argv.slice(2));
const socket = io(`http://${settings.host}:${settings.port}`, {
  transports: ['websocket'], forceNew: true, reconnection: false, timeout: 10000,
});
let watchdog = null;
const arm = (ms, what) => {
  clearTimeout(watchdog);
  watchdog = setTimeout(() => fail(what), ms);
};
arm(10000, 'no connection within 10 s');
socket.on('connect_error', (e) => fail(`connection failed: ${e.message}`));
socket.on('disconnect', (reason) => { if (phase !== 'done') fail(`connection closed: ${reason}`); });

const total = settings.warmup + settings.rounds;
const rtt = [];
let phase = 'echo';
let k = 0;
let start = 0n;
let cpuStart = null;
let pushes = 0;
let outOfOrder = 0;
let streamsLeft = settings.warm + 1;
let cold = null;

const micros = (from) => Number(process.hrtime.bigint() - from) / 1000;

function sendEcho() {
  arm(10000, 'no echo within 10 s');
  start = process.hrtime.bigint();
  socket.emit('req', { en: 'benchEcho', data: { k } });
}

function startStream() {
  phase = 'stream';
  pushes = 0;
  outOfOrder = 0;
  arm(120000, 'the stream did not end within 120 s');
  cpuStart = process.cpuUsage();
  start = process.hrtime.bigint();
  socket.emit('req', { en: 'benchStream', data: { count: settings.count, size: settings.size } });
}

// Nearest-rank percentile of sorted samples.
const percentile = (sorted, p) => sorted[Math.min(sorted.length, Math.max(1, Math.ceil((p / 100) * sorted.length))) - 1];
const tenth = (v) => Math.round(v * 10) / 10;
const median = (s) => (s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2);

function finish(doneCount) {
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  const cpu = process.cpuUsage(cpuStart);
  if (pushes !== settings.count || doneCount !== settings.count || outOfOrder !== 0) {
    fail(`stream: ${pushes} pushes, ${outOfOrder} out of order, server counted ${doneCount}`);
  }
  if (cold === null) cold = { seconds, cpu };
  if (--streamsLeft > 0) {
    startStream();
    return;
  }
  phase = 'done';
  clearTimeout(watchdog);
  rtt.sort((a, b) => a - b);
  socket.close();
  process.stdout.write(JSON.stringify({
    client: `socket.io-client ${clientVersion}`,
    loop: 'node',
    rounds: settings.rounds,
    ...(rtt.length ? {
      rtt_median_us: tenth(median(rtt)),
      rtt_p99_us: tenth(percentile(rtt, 99)),
      rtt_min_us: tenth(rtt[0]),
      rtt_max_us: tenth(rtt[rtt.length - 1]),
    } : {}),
    stream_count: settings.count,
    stream_size: settings.size,
    stream_seconds: Math.round(seconds * 1e4) / 1e4,
    drain_per_second: Math.round(settings.count / seconds),
    stream_cpu_us_per_msg: Math.round(((cpu.user + cpu.system) / settings.count) * 100) / 100,
    ...(settings.warm > 0 ? {
      warm_streams: settings.warm,
      cold_drain_per_second: Math.round(settings.count / cold.seconds),
      cold_cpu_us_per_msg: Math.round(((cold.cpu.user + cold.cpu.system) / settings.count) * 100) / 100,
    } : {}),
  }) + '\n');
}

socket.on('res', (msg) => {
  const en = msg?.en;
  if (en === 'benchPush') {
    if (msg.data?.i !== pushes) outOfOrder++;
    pushes++;
  } else if (en === 'benchEcho' && phase === 'echo' && msg.data?.k === k) {
    const us = micros(start);
    if (k >= settings.warmup) rtt.push(us);
    if (++k < total) sendEcho();
    else startStream();
  } else if (en === 'benchDone' && phase === 'stream') {
    finish(msg.data?.count);
  } else {
    fail(`unexpected reply ${JSON.stringify(en)}: ${msg?.message ?? ''}`);
  }
});

socket.on('connect', () => (settings.rounds === 0 ? startStream() : sendEcho()));
