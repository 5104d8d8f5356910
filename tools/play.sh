#!/usr/bin/env bash
# Starts the local game server (when there is one) and then the game window.
set -euo pipefail
build=${1:-build/debug}
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
server_pid=""
cleanup() { [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [[ -f server/package.json ]]; then
  node server/src/main.js --port "${MARIGOLD_PORT:-3210}" --data-dir "${MARIGOLD_SERVER_DATA:-server/data}" &
  server_pid=$!
fi
"$build/marigold" "${@:2}"
