#!/usr/bin/env bash
# Runs the page example: serves this folder on 127.0.0.1 (a port the system picks) and runs
# `moxhost page` on index.html with the example project as content and script.txt as script.
#   examples/page/run.sh [MOXHOST [OUT]]   (defaults: build/release/moxhost, build/example/page)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
moxhost="$(realpath "${1:-$root/build/release/moxhost}")"
out="${2:-$root/build/example/page}"
mkdir -p "$out"
out="$(realpath "$out")"

log="$out/http-server.log"
python3 -u -m http.server --bind 127.0.0.1 --directory "$here" 0 >"$log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
port=""
for _ in $(seq 100); do
  port="$(sed -n 's/.*port \([0-9][0-9]*\).*/\1/p' "$log" | head -n 1)"
  [ -n "$port" ] && break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "run.sh: the web server did not start (see $log)" >&2
  exit 1
fi
"$moxhost" page --url "http://127.0.0.1:$port/index.html" --content-dir "$root/examples/layer" \
  --script "$here/script.txt" --out "$out" --proxy-ports 0,0
