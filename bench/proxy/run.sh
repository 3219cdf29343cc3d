#!/usr/bin/env bash
# Throughput and latency of the caching proxy's "/cache" endpoint beside nginx serving the same
# files from disk, and the overhead of a cold "/cache" download over fetching the file from the
# origin directly.
#
#   bench/proxy/run.sh [path/to/moxhost]      (default: build/release/moxhost)
#
# Environment: DURATION (wrk seconds per run, default 5), CONNECTIONS (default 8), THREADS
# (wrk threads, default 2), COLD_FILES (cold downloads per side, default 40).
#
# Every request uses its own connection ("Connection: close"), as the proxy answers one
# request per connection; nginx gets the same client settings. The proxy takes its fixed ports
# 26284 and 56453, so nothing else may hold them while this runs.
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
moxhost="${1:-$root/build/release/moxhost}"
duration="${DURATION:-5}"
connections="${CONNECTIONS:-8}"
threads="${THREADS:-2}"
cold_files="${COLD_FILES:-40}"

for tool in wrk nginx curl python3; do
  command -v "$tool" >/dev/null || { echo "bench/proxy: $tool is missing (scripts/setup.sh)" >&2; exit 1; }
done
[ -x "$moxhost" ] || { echo "bench/proxy: no moxhost at $moxhost (build it first)" >&2; exit 1; }

work="$(mktemp -d /tmp/mox-proxy-bench.XXXXXX)"
chmod 755 "$work"
nginx_pid=""
proxy_pid=""
cleanup() {
  [ -n "$proxy_pid" ] && kill -TERM "$proxy_pid" 2>/dev/null && wait "$proxy_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill -QUIT "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/site" "$work/cache" "$work/nginx"
head -c 1024 /dev/urandom >"$work/site/small.bin"
head -c $((256 * 1024)) /dev/urandom >"$work/site/large.bin"
for i in $(seq 1 "$cold_files"); do
  head -c $((256 * 1024)) /dev/urandom >"$work/site/cold$i.bin"
done
chmod -R a+rX "$work/site"

port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
cat >"$work/nginx/nginx.conf" <<EOF
worker_processes auto;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  keepalive_timeout 0;
  server {
    listen 127.0.0.1:$port;
    root $work/site;
  }
}
EOF
nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" &
nginx_pid=$!

if curl -fs -o /dev/null "http://127.0.0.1:26284/ping"; then
  echo "bench/proxy: another proxy already answers on 127.0.0.1:26284" >&2
  exit 1
fi
"$moxhost" proxy --cache-dir "$work/cache" --base-url "http://127.0.0.1:$port/" >"$work/proxy.out" 2>"$work/proxy.err" &
proxy_pid=$!

wait_for() {
  for _ in $(seq 1 100); do
    curl -fs -o /dev/null "$1" && return 0
    sleep 0.1
  done
  echo "bench/proxy: $1 does not answer" >&2
  exit 1
}
wait_for "http://127.0.0.1:$port/small.bin"
wait_for "http://127.0.0.1:26284/ping"
kill -0 "$proxy_pid" 2>/dev/null || { echo "bench/proxy: moxhost proxy did not start" >&2; cat "$work/proxy.err" >&2; exit 1; }

proxy_url() { echo "http://127.0.0.1:26284/cache?url=$1&ver=1"; }

# Warm the cache and check that both sides give the same bytes.
for name in small.bin large.bin; do
  a="$(curl -fs "$(proxy_url "$name")" | sha256sum)"
  b="$(curl -fs "http://127.0.0.1:$port/$name" | sha256sum)"
  [ "$a" = "$b" ] || { echo "bench/proxy: $name differs between proxy and nginx" >&2; exit 1; }
done

# wrk prints "Requests/sec: N" and, with --latency, a "50%" line; latency in ms.
run_wrk() {
  local out
  out="$(wrk -t"$threads" -c"$connections" -d"${duration}s" --latency -H "Connection: close" "$1")"
  local rps p50
  rps="$(awk '/Requests\/sec:/ {print $2}' <<<"$out")"
  p50="$(awk '$1 == "50%" {v=$2; if (v ~ /us$/) {sub(/us$/,"",v); v/=1000} else if (v ~ /ms$/) {sub(/ms$/,"",v)} else if (v ~ /s$/) {sub(/s$/,"",v); v*=1000}; print v}' <<<"$out")"
  local errors
  errors="$(awk '/Non-2xx|Socket errors/ {print}' <<<"$out")"
  [ -n "$errors" ] && echo "  ($1: $errors)" >&2
  echo "$rps $p50"
}

echo "scenario,server,requests_per_second,p50_latency_ms"
declare -A result
for name in small.bin large.bin; do
  read -r prps pp50 < <(run_wrk "$(proxy_url "$name")")
  read -r nrps np50 < <(run_wrk "http://127.0.0.1:$port/$name")
  echo "$name,proxy,$prps,$pp50"
  echo "$name,nginx,$nrps,$np50"
  result["$name"]="$(python3 -c "print(f'{$prps/$nrps:.2f} {$pp50/$np50:.2f}')")"
done

# Cold downloads: each file once through "/cache" (download, store, serve), and a fresh copy
# of each straight from the origin; median times in ms.
median_ms() { sort -n | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%.3f", m*1000}'; }
cold_proxy="$(for i in $(seq 1 "$cold_files"); do curl -fs -o /dev/null -w '%{time_total}\n' "$(proxy_url "cold$i.bin")"; done | median_ms)"
cold_origin="$(for i in $(seq 1 "$cold_files"); do curl -fs -o /dev/null -w '%{time_total}\n' "http://127.0.0.1:$port/cold$i.bin"; done | median_ms)"
echo "cold_256k,proxy,,$cold_proxy"
echo "cold_256k,origin,,$cold_origin"

echo
echo "ratios (proxy / nginx): requests per second, median latency"
for name in small.bin large.bin; do
  read -r r l <<<"${result[$name]}"
  size="1 KB"
  [ "$name" = large.bin ] && size="256 KB"
  echo "  cached $size via /cache: requests per second x$r, median latency x$l"
done
python3 -c "print(f'  cold 256 KB download through /cache: median {$cold_proxy:.3f} ms vs {$cold_origin:.3f} ms direct, overhead {$cold_proxy-$cold_origin:.3f} ms (x{$cold_proxy/$cold_origin:.2f})')"
