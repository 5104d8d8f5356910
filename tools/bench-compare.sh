#!/usr/bin/env bash
# Our Socket.IO client and Node's socket.io-client side by side against one
# local server (started here with --bench on a free loopback port, stopped at
# the end): round trips (median, p99) and the drain rate of a pushed stream.
#
#   tools/bench-compare.sh [path/to/sio_compare] [-- options for both clients]
#   RUNS=5 tools/bench-compare.sh build/release/sio_compare -- --rounds 10000
#
# Each client runs RUNS times (3), alternating; the table shows the median of
# the runs and the ratios ours / node. `make bench-compare` builds and runs it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
ours=${1:-$top/build/release/sio_compare}
[[ $# -gt 0 ]] && shift
[[ ${1:-} == "--" ]] && shift
runs=${RUNS:-3}

[[ -x $ours ]] || { echo "bench-compare: $ours is missing; build the sio_compare target (make bench-compare)" >&2; exit 2; }
[[ -d $top/server/node_modules/socket.io-client ]] || { echo "bench-compare: run npm ci in server/ first" >&2; exit 2; }
[[ $runs =~ ^[1-9][0-9]?$ ]] || { echo "bench-compare: RUNS must be 1..99" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/marigold-bench.XXXXXX")
server_pid=""
cleanup() {
  if [[ -n $server_pid ]]; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

node "$top/server/src/main.js" --port 0 --data-dir "$work/data" --bench --no-encrypt --log-level warn \
  >"$work/server.out" 2>"$work/server.log" &
server_pid=$!
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/^LISTENING \([0-9]\+\)$/\1/p' "$work/server.out")
  [[ -n $port ]] && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
if [[ -z $port ]]; then
  echo "bench-compare: the server did not start:" >&2
  cat "$work/server.log" >&2
  exit 1
fi
echo "server on 127.0.0.1:$port (pid $server_pid); $runs runs each, alternating"

run_ours() { "$ours" --port "$port" "$@" 2>>"$work/ours.log" >>"$work/ours.jsonl"; }
run_node() { node "$top/bench/node/compare.mjs" --port "$port" "$@" >>"$work/node.jsonl"; }
for i in $(seq "$runs"); do
  # Who goes first alternates too, so neither always meets a freshly warmed server.
  if (( i % 2 )); then run_ours "$@" && run_node "$@"; else run_node "$@" && run_ours "$@"; fi || {
    echo "bench-compare: run $i failed" >&2
    cat "$work/ours.log" >&2
    exit 1
  }
done

node - "$work/ours.jsonl" "$work/node.jsonl" <<'EOF'
const fs = require('node:fs');
const read = (f) => fs.readFileSync(f, 'utf8').trim().split('\n').map((l) => JSON.parse(l));
const [ours, theirs] = process.argv.slice(2).map(read);
const median = (v) => {
  const s = [...v].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const rows = [
  ['median RTT (us)', 'rtt_median_us', 1, 'lower is better'],
  ['p99 RTT (us)', 'rtt_p99_us', 1, 'lower is better'],
  ['drain (msg/s)', 'drain_per_second', 0, 'higher is better'],
  ['CPU/push (us)', 'stream_cpu_us_per_msg', 2, 'lower is better; whole client process'],
];
for (const [who, list] of [['ours', ours], ['node', theirs]]) {
  for (const r of list) console.log(`  ${who}: ${JSON.stringify(r)}`);
}
const a = ours[0];
console.log(`\n${a.rounds} round trips after warm-up; stream of ${a.stream_count} pushes, pad ${a.stream_size} bytes; ` +
  `ours: ${a.client} (${a.loop} loop), node: ${theirs[0].client}`);
const pad = (t, n) => String(t).padStart(n);
console.log(`${'metric'.padEnd(16)}${pad('ours', 12)}${pad('node', 12)}${pad('ours/node', 11)}`);
const summary = {};
for (const [label, key, digits, note] of rows) {
  const o = median(ours.map((r) => r[key]));
  const n = median(theirs.map((r) => r[key]));
  const ratio = o / n;
  summary[key] = { ours: o, node: n, ratio: Math.round(ratio * 100) / 100 };
  console.log(`${label.padEnd(16)}${pad(o.toFixed(digits), 12)}${pad(n.toFixed(digits), 12)}${pad(ratio.toFixed(2), 11)}  (${note})`);
}
console.log(JSON.stringify({ runs: ours.length, ...summary }));
EOF
