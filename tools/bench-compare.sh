#!/usr/bin/env bash
# Our Socket.IO client and Node's socket.io-client side by side, in two parts
# (PARTS="server client" by default):
#
# server: one local game server (started here with --bench on a free loopback
#   port): round trips (median, p99) and the drain rate of a pushed stream,
#   which the server's pace mostly sets.
# client: bench/node/push_server.mjs writes pre-framed pushes in 1 MiB chunks,
#   so the client is the bottleneck: ours, Node's client and the floor
#   (push_floor: read + unframe + one parse, one thread) at each size in SIZES;
#   drain rate and CPU per message, the ratios and the targets.
#
#   tools/bench-compare.sh [path/to/sio_compare] [-- options for the server part]
#   RUNS=5 tools/bench-compare.sh build/release/sio_compare -- --rounds 10000
#   PARTS=client SIZES="100 1000" PUSHES=100000 tools/bench-compare.sh
#
# In the client part each client reads WARM streams (1) on its connection
# before the measured one, so Node's JIT is warm as ours is compiled; the
# first (cold) stream's figures are shown beside.
#
# BEFORE=path/to/an/older/sio_compare adds that build to the server part, run
# in the same rounds, with its medians and ratios beside (old and new side by
# side in one run).
#
# Each client runs RUNS times (3), alternating and changing who goes first;
# the tables show the medians of the runs. push_floor is looked for beside
# sio_compare. Servers are stopped at the end, also on failure or Ctrl-C.
# `make bench-compare` builds both programs and runs this.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
ours=${1:-$top/build/release/sio_compare}
[[ $# -gt 0 ]] && shift
[[ ${1:-} == "--" ]] && shift
runs=${RUNS:-3}
parts=${PARTS:-server client}
sizes=${SIZES:-100 1000}
pushes=${PUSHES:-100000}
warm=${WARM:-1}
floor=$(dirname "$ours")/push_floor
before=${BEFORE:-}

[[ -x $ours ]] || { echo "bench-compare: $ours is missing; build the sio_compare target (make bench-compare)" >&2; exit 2; }
[[ -z $before || -x $before ]] || { echo "bench-compare: BEFORE=$before is not a program" >&2; exit 2; }
[[ -d $top/server/node_modules/socket.io-client ]] || { echo "bench-compare: run npm ci in server/ first" >&2; exit 2; }
[[ $runs =~ ^[1-9][0-9]?$ ]] || { echo "bench-compare: RUNS must be 1..99" >&2; exit 2; }
[[ $pushes =~ ^[1-9][0-9]{0,6}$ ]] || { echo "bench-compare: PUSHES must be 1..1000000" >&2; exit 2; }
[[ $warm =~ ^[0-9]$ ]] || { echo "bench-compare: WARM must be 0..9" >&2; exit 2; }
[[ $sizes =~ ^[0-9]+( [0-9]+)*$ ]] || { echo "bench-compare: SIZES must be numbers separated by spaces" >&2; exit 2; }
if [[ $parts == *client* && ! -x $floor ]]; then
  echo "bench-compare: $floor is missing; build the push_floor target (make bench-compare)" >&2
  exit 2
fi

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

# Starts a server in the background; sets server_pid and port from its "LISTENING <port>" line.
start_server() {
  local out=$1
  shift
  "$@" >"$out" 2>"$work/server.log" &
  server_pid=$!
  port=""
  for _ in $(seq 300); do
    port=$(sed -n 's/^LISTENING \([0-9]\+\)$/\1/p' "$out")
    [[ -n $port ]] && return 0
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "bench-compare: the server did not start:" >&2
  cat "$work/server.log" >&2
  exit 1
}
stop_server() {
  kill -TERM "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
}

server_bound() {
start_server "$work/server.out" node "$top/server/src/main.js" --port 0 --data-dir "$work/data" --bench --no-encrypt \
  --log-level warn
echo "== server-bound: the local game server on 127.0.0.1:$port (pid $server_pid); $runs runs each, alternating"

run_ours() { "$ours" --port "$port" "$@" 2>>"$work/ours.log" >>"$work/ours.jsonl"; }
run_node() { node "$top/bench/node/compare.mjs" --port "$port" "$@" >>"$work/node.jsonl"; }
run_before() {
  [[ -z $before ]] && return 0
  "$before" --port "$port" "$@" 2>>"$work/ours.log" >>"$work/before.jsonl"
}
: >"$work/before.jsonl"
for i in $(seq "$runs"); do
  # Who goes first alternates too, so neither always meets a freshly warmed server.
  if (( i % 2 )); then run_ours "$@" && run_before "$@" && run_node "$@"; else run_node "$@" && run_before "$@" && run_ours "$@"; fi || {
    echo "bench-compare: run $i failed" >&2
    cat "$work/ours.log" >&2
    exit 1
  }
done

node - "$work/ours.jsonl" "$work/node.jsonl" "$work/before.jsonl" <<'EOF'
const fs = require('node:fs');
const read = (f) => fs.readFileSync(f, 'utf8').trim().split('\n').filter((l) => l).map((l) => JSON.parse(l));
const [ours, theirs, before] = process.argv.slice(2).map(read);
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
for (const [who, list] of [['ours', ours], ['before', before], ['node', theirs]]) {
  for (const r of list) console.log(`  ${who}: ${JSON.stringify(r)}`);
}
const a = ours[0];
console.log(`\n${a.rounds} round trips after warm-up; stream of ${a.stream_count} pushes, pad ${a.stream_size} bytes; ` +
  `ours: ${a.client} (${a.loop} loop), node: ${theirs[0].client}`);
const pad = (t, n) => String(t).padStart(n);
const withBefore = before.length > 0;
console.log(`${'metric'.padEnd(16)}${pad('ours', 12)}${pad('node', 12)}${pad('ours/node', 11)}` +
  (withBefore ? `${pad('before', 12)}${pad('before/node', 13)}` : ''));
const summary = {};
const round2 = (v) => Math.round(v * 100) / 100;
for (const [label, key, digits, note] of rows) {
  const o = median(ours.map((r) => r[key]));
  const n = median(theirs.map((r) => r[key]));
  const ratio = o / n;
  summary[key] = { ours: o, node: n, ratio: round2(ratio) };
  let line = `${label.padEnd(16)}${pad(o.toFixed(digits), 12)}${pad(n.toFixed(digits), 12)}${pad(ratio.toFixed(2), 11)}`;
  if (withBefore) {
    const b = median(before.map((r) => r[key]));
    Object.assign(summary[key], { before: b, beforeRatio: round2(b / n) });
    line += `${pad(b.toFixed(digits), 12)}${pad((b / n).toFixed(2), 13)}`;
  }
  console.log(`${line}  (${note})`);
}
console.log(JSON.stringify({ runs: ours.length, ...summary }));
EOF
stop_server
}

client_bound() {
  echo
  echo "== client-bound: pre-framed pushes (bench/node/push_server.mjs), $pushes per run, pad sizes $sizes," \
    "$warm warm-up stream(s) before the measured one"
  start_server "$work/push.out" node "$top/bench/node/push_server.mjs" --count "$pushes" --sizes "${sizes// /,}"
  echo "push server on 127.0.0.1:$port (pid $server_pid); $runs runs each, rotating who goes first"
  : >"$work/client.jsonl"
  local size i k who
  local order=(ours node floor)
  for size in $sizes; do
    for i in $(seq "$runs"); do
      for k in 0 1 2; do
        who=${order[$(( (i + k) % 3 ))]}
        case $who in
          ours) "$ours" --port "$port" --rounds 0 --count "$pushes" --size "$size" --warm "$warm" 2>>"$work/ours.log" ;;
          node) node "$top/bench/node/compare.mjs" --port "$port" --rounds 0 --count "$pushes" --size "$size" --warm "$warm" ;;
          floor) "$floor" --port "$port" --count "$pushes" --size "$size" --warm "$warm" ;;
        esac >>"$work/client.jsonl" || {
          echo "bench-compare: $who failed at size $size" >&2
          cat "$work/ours.log" >&2
          exit 1
        }
      done
    done
  done
  stop_server
  node "$top/bench/node/client_bound_table.mjs" "$work/client.jsonl"
}

if [[ $parts == *server* ]]; then server_bound "$@"; fi
if [[ $parts == *client* ]]; then client_bound; fi
