#!/usr/bin/env bash
# Starts the local game server (when there is one) and then the game window.
set -euo pipefail
build=${1:-build/debug}
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
server_pid=""
cleanup() { [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null || true; }
trap cleanup EXIT
port=${MARIGOLD_PORT:-3210}
if [[ -f server/package.json ]]; then
  node server/src/main.js --port "$port" --data-dir "${MARIGOLD_SERVER_DATA:-server/data}" &
  server_pid=$!
fi
# The client follows the server's port (every page of the server moves with --server); a --server of its own comes later and wins.
"$build/marigold" --server "http://127.0.0.1:$port" "${@:2}"
