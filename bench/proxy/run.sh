#!/usr/bin/env bash
# Throughput and latency of the caching proxy's "/cache" endpoint beside nginx serving the same
# files from disk, the overhead of cold "/cache" downloads over fetching the files from the
# origin directly (beside the same overhead of nginx as a caching proxy of that origin), file by
# file with curl and as a stream of cold requests with wrk, and the system calls the proxy makes
# per cached request. All in one run, against the same files; the ratio lines name the worst
# setting beside the best.
#
#   bench/proxy/run.sh [path/to/moxhost]      (default: build/release/moxhost)
#
# Environment: DURATION (wrk seconds per run, default 3), CONNECTIONS (default "1 3 16 64"),
# PROXY_THREADS (the proxy's worker threads, default 16, the proxy's own default; nginx runs
# once with as many worker processes and once with one per core), COLD_FILES (cold downloads
# per size and side, default 20; the 10 MB case takes a quarter of them), SYSCALL_REQUESTS
# (cached requests counted under strace, default 200), SCALING_THREADS (worker counts for the
# scaling table, cached 1 KB at the largest connection count, default "1 3 16"), STREAM_SECONDS
# (wrk seconds per size and side of the cold streams, default 1).
#
# Every request uses its own connection ("Connection: close"), as the web view's proxy sees it;
# wrk runs min(connections, 4) threads so that the client is never the cap, with the same
# settings for both servers. The proxy runs on ports the system picks ("--ports 0,0"), so the
# benchmark never meets another proxy on this machine.
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
moxhost="${1:-$root/build/release/moxhost}"
duration="${DURATION:-3}"
connection_list="${CONNECTIONS:-1 3 16 64}"
proxy_threads="${PROXY_THREADS:-16}"
cold_files="${COLD_FILES:-20}"
syscall_requests="${SYSCALL_REQUESTS:-200}"
stream_seconds="${STREAM_SECONDS:-1}"
scaling_threads="${SCALING_THREADS:-1 3 16}"

for tool in wrk nginx curl python3; do
  command -v "$tool" >/dev/null || { echo "bench/proxy: $tool is missing (scripts/setup.sh bench)" >&2; exit 1; }
done
[ -x "$moxhost" ] || { echo "bench/proxy: no moxhost at $moxhost (build it first)" >&2; exit 1; }

work="$(mktemp -d /tmp/mox-proxy-bench.XXXXXX)"
chmod 755 "$work"
pids=()
proxy_pid=""
cleanup() {
  [ -n "$proxy_pid" ] && kill -TERM "$proxy_pid" 2>/dev/null && wait "$proxy_pid" 2>/dev/null || true
  for pid in "${pids[@]}"; do
    kill -QUIT "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/site" "$work/cache"
head -c 1024 /dev/urandom >"$work/site/small.bin"
head -c $((256 * 1024)) /dev/urandom >"$work/site/large.bin"
big_files=$(( (cold_files + 3) / 4 ))
for i in $(seq 1 "$cold_files"); do
  head -c 1024 /dev/urandom >"$work/site/cold1k_$i.bin"
  head -c $((256 * 1024)) /dev/urandom >"$work/site/cold256k_$i.bin"
done
for i in $(seq 1 "$big_files"); do
  head -c $((10 * 1024 * 1024)) /dev/urandom >"$work/site/cold10m_$i.bin"
done
chmod -R a+rX "$work/site"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# nginx serving the site: $1 names it, $2 is its worker_processes; sets started_port. With $3
# (an origin's port) it is instead a caching reverse proxy of that origin, storing what it
# fetches in its own cache folder (nginx's proxy_cache), the peer for cold downloads.
started_port=""
start_nginx() {
  local name="$1" workers="$2" upstream="${3:-}" port site cache=""
  port="$(free_port)"
  mkdir -p "$work/$name"
  # Any name under these prefixes is one file of that size: every request of a cold stream asks
  # for a name of its own.
  site="root $work/site;
    location /stream1k/ { try_files /small.bin =404; }
    location /stream256k/ { try_files /large.bin =404; }
    location /stream10m/ { try_files /cold10m_1.bin =404; }"
  if [ -n "$upstream" ]; then
    mkdir -p "$work/$name/store"
    cache="proxy_cache_path $work/$name/store levels=1:2 keys_zone=assets:10m use_temp_path=off;
  upstream origin { server 127.0.0.1:$upstream; keepalive 16; }"
    site="location / {
      proxy_pass http://origin;
      proxy_http_version 1.1;
      proxy_set_header Connection \"\";
      proxy_cache assets;
      proxy_cache_valid 200 1h;
    }"
  fi
  cat >"$work/$name/nginx.conf" <<EOF
worker_processes $workers;
daemon off;
pid $work/$name/nginx.pid;
error_log $work/$name/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $work/$name/body;
  proxy_temp_path $work/$name/proxy;
  fastcgi_temp_path $work/$name/fastcgi;
  uwsgi_temp_path $work/$name/uwsgi;
  scgi_temp_path $work/$name/scgi;
  # Clients here ask for "Connection: close"; the proxy's downloads may keep theirs open.
  keepalive_timeout 60;
  $cache
  server {
    listen 127.0.0.1:$port backlog=4096;
    $site
  }
}
EOF
  nginx -c "$work/$name/nginx.conf" -p "$work/$name" >/dev/null 2>&1 &
  pids+=($!)
  started_port="$port"
}

wait_for() {
  for _ in $(seq 1 100); do
    curl -fs -o /dev/null "$1" && return 0
    sleep 0.1
  done
  echo "bench/proxy: $1 does not answer" >&2
  exit 1
}

start_nginx nginx_same "$proxy_threads"
same_port="$started_port"
start_nginx nginx_auto auto
auto_port="$started_port"
origin="http://127.0.0.1:$auto_port"
start_nginx nginx_cache "$proxy_threads" "$auto_port"
cache_port="$started_port"
wait_for "http://127.0.0.1:$same_port/small.bin"
wait_for "$origin/small.bin"
wait_for "http://127.0.0.1:$cache_port/small.bin"

# Starts "moxhost proxy" with $1 worker threads on a cache directory of its own ($2); sets
# proxy_pid and proxy_port.
start_proxy() {
  local threads="$1" cache="$2"
  mkdir -p "$cache"
  "$moxhost" proxy --cache-dir "$cache" --base-url "$origin/" --ports 0,0 \
    --threads "$threads" >"$cache.out" 2>"$cache.err" &
  proxy_pid=$!
  proxy_port=""
  for _ in $(seq 1 100); do
    proxy_port="$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\),.*/\1/p' "$cache.out")"
    [ -n "$proxy_port" ] && break
    kill -0 "$proxy_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$proxy_port" ] || { echo "bench/proxy: moxhost proxy did not start" >&2; cat "$cache.err" >&2; exit 1; }
}
stop_proxy() {
  kill -TERM "$proxy_pid" 2>/dev/null && wait "$proxy_pid" 2>/dev/null || true
  proxy_pid=""
}

start_proxy "$proxy_threads" "$work/cache"
wait_for "http://127.0.0.1:$proxy_port/ping"

proxy_url() { echo "http://127.0.0.1:$proxy_port/cache?url=$1&ver=1"; }

# Warm the cache and check that both sides give the same bytes.
for name in small.bin large.bin; do
  a="$(curl -fs "$(proxy_url "$name")" | sha256sum)"
  b="$(curl -fs "$origin/$name" | sha256sum)"
  [ "$a" = "$b" ] || { echo "bench/proxy: $name differs between proxy and nginx" >&2; exit 1; }
done

# Runs wrk with the given options and URL (latency statistics on, every request with
# "Connection: close") and prints "rps p50_ms" from its "Requests/sec: N" and "50%" lines;
# non-2xx replies and socket errors are reported on stderr.
wrk_stats() {
  local out rps p50 errors
  out="$(wrk --latency -H "Connection: close" "$@")"
  rps="$(awk '/Requests\/sec:/ {print $2}' <<<"$out")"
  p50="$(awk '$1 == "50%" {v=$2; if (v ~ /us$/) {sub(/us$/,"",v); v/=1000} else if (v ~ /ms$/) {sub(/ms$/,"",v)} else if (v ~ /s$/) {sub(/s$/,"",v); v*=1000}; print v}' <<<"$out")"
  errors="$(awk '/Non-2xx|Socket errors/ {print}' <<<"$out")"
  [ -n "$errors" ] && echo "  (${*: -1}: $errors)" >&2
  echo "$rps $p50"
}
run_wrk() {
  local url="$1" conns="$2"
  wrk_stats -t"$(( conns < 4 ? conns : 4 ))" -c"$conns" -d"${duration}s" "$url"
}

echo "scenario,connections,server,requests_per_second,p50_latency_ms"
summary="$work/summary.csv"
: >"$summary"
for name in small.bin large.bin; do
  size="1 KB"
  [ "$name" = large.bin ] && size="256 KB"
  for conns in $connection_list; do
    read -r prps pp50 < <(run_wrk "$(proxy_url "$name")" "$conns")
    read -r srps sp50 < <(run_wrk "http://127.0.0.1:$same_port/$name" "$conns")
    read -r arps ap50 < <(run_wrk "$origin/$name" "$conns")
    echo "$name,$conns,proxy,$prps,$pp50"
    echo "$name,$conns,nginx_${proxy_threads}_workers,$srps,$sp50"
    echo "$name,$conns,nginx_all_cores,$arps,$ap50"
    echo "$size,$conns,$prps,$pp50,$srps,$arps" >>"$summary"
  done
done

# Cold downloads: each file once through "/cache" (download, store, serve), once through
# nginx's caching proxy of the same origin (the two taking turns at going first) and then once
# straight from the origin, file by file, so that all sides meet the same state of the machine;
# median times in ms, with the quartiles of the proxy's per-file overhead.
median_ms() { sort -n | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%.3f", m*1000}'; }
quartile_ms() { sort -n | awk -v q="$1" '{a[NR]=$1} END {i=int((NR-1)*q)+1; printf "%.3f", a[i]*1000}'; }
cold_lines=()
for kind in 1k:"1 KB":$cold_files 256k:"256 KB":$cold_files 10m:"10 MB":$big_files; do
  tag="${kind%%:*}"
  rest="${kind#*:}"
  label="${rest%%:*}"
  count="${rest##*:}"
  : >"$work/cold_proxy" && : >"$work/cold_nginx" && : >"$work/cold_origin" && : >"$work/cold_overhead"
  for i in $(seq 1 "$count"); do
    fetch_time() { curl -fs -o /dev/null -w '%{time_total}' "$1"; }
    if [ $((i % 2)) -eq 1 ]; then
      tp="$(fetch_time "$(proxy_url "cold${tag}_$i.bin")")"
      tn="$(fetch_time "http://127.0.0.1:$cache_port/cold${tag}_$i.bin")"
    else
      tn="$(fetch_time "http://127.0.0.1:$cache_port/cold${tag}_$i.bin")"
      tp="$(fetch_time "$(proxy_url "cold${tag}_$i.bin")")"
    fi
    to="$(fetch_time "$origin/cold${tag}_$i.bin")"
    echo "$tp" >>"$work/cold_proxy"
    echo "$tn" >>"$work/cold_nginx"
    echo "$to" >>"$work/cold_origin"
    awk -v a="$tp" -v b="$to" 'BEGIN {print a - b}' >>"$work/cold_overhead"
  done
  cp="$(median_ms <"$work/cold_proxy")"
  cn="$(median_ms <"$work/cold_nginx")"
  co="$(median_ms <"$work/cold_origin")"
  q1="$(quartile_ms 0.25 <"$work/cold_overhead")"
  q3="$(quartile_ms 0.75 <"$work/cold_overhead")"
  echo "cold_$tag,1,proxy,,$cp"
  echo "cold_$tag,1,nginx_cache,,$cn"
  echo "cold_$tag,1,origin,,$co"
  cold_lines+=("$(python3 -c "print(f'  cold $label through /cache: median {$cp:.3f} ms vs {$co:.3f} ms direct, overhead {$cp-$co:+.3f} ms (x{$cp/$co:.2f}; per-file overhead quartiles {$q1:+.3f}, {$q3:+.3f} ms); nginx caching proxy {$cn:.3f} ms, overhead {$cn-$co:+.3f} ms (x{$cn/$co:.2f})')")")
done

# Cold streams: wrk on one connection asks, one request after the other, for names never asked
# before (so each is a download), through "/cache", through nginx's caching proxy and from the
# origin directly, for stream_seconds each; p50 latency. A client that reads as fast as wrk
# (as a browser does) shows what the relay itself costs; curl, above, reads in small pieces
# and holds up whichever side relays. The caches' files of each size go afterwards.
stream_lines=()
cat >"$work/stream.lua" <<'LUA'
local n = 0
local prefix = os.getenv("STREAM_PREFIX")
request = function()
  n = n + 1
  return wrk.format("GET", string.format(prefix, n))
end
LUA
stream_p50() {
  local rps p50
  read -r rps p50 < <(STREAM_PREFIX="$2" wrk_stats -t1 -c1 -d"${stream_seconds}s" \
    -s "$work/stream.lua" "$1")
  echo "$p50"
}
for kind in 1k:"1 KB" 256k:"256 KB" 10m:"10 MB"; do
  tag="${kind%%:*}"
  label="${kind#*:}"
  run_id="$RANDOM$RANDOM"
  sp="$(stream_p50 "http://127.0.0.1:$proxy_port" "/cache?url=stream$tag/p${run_id}_%d.bin&ver=1")"
  sn="$(stream_p50 "http://127.0.0.1:$cache_port" "/stream$tag/n${run_id}_%d.bin")"
  so="$(stream_p50 "$origin" "/stream$tag/o${run_id}_%d.bin")"
  rm -f "$work/cache/ddb_cache/"*stream"$tag"* 2>/dev/null || true
  find "$work/nginx_cache/store" -type f -delete 2>/dev/null || true
  echo "stream_$tag,1,proxy,,$sp"
  echo "stream_$tag,1,nginx_cache,,$sn"
  echo "stream_$tag,1,origin,,$so"
  stream_lines+=("$(python3 -c "print(f'  cold stream $label through /cache: p50 {$sp:.3f} ms vs {$so:.3f} ms direct, overhead {$sp-$so:+.3f} ms (x{$sp/$so:.2f}); nginx caching proxy {$sn:.3f} ms, overhead {$sn-$so:+.3f} ms (x{$sn/$so:.2f})')")")
done

# System calls per cached 1 KB request: strace counts every thread of each server while a fixed
# number of requests are made one after another.
count_syscalls() {
  local url="$1" log="$2"
  shift 2
  local attach=()
  for pid in "$@"; do attach+=(-p "$pid"); done
  strace -c -f -o "$log" "${attach[@]}" 2>/dev/null &
  local strace_pid=$!
  sleep 1
  for _ in $(seq 1 "$syscall_requests"); do curl -fs -o /dev/null -H "Connection: close" "$url"; done
  kill -INT "$strace_pid" 2>/dev/null || true
  wait "$strace_pid" 2>/dev/null || true
  awk '$NF == "total" {print $4}' "$log" 2>/dev/null
}
syscall_line="  system calls per cached request: not counted (strace missing or not allowed to attach)"
if command -v strace >/dev/null; then
  pcalls="$(count_syscalls "$(proxy_url small.bin)" "$work/strace.proxy" "$proxy_pid" || true)"
  nginx_workers=($(pgrep -P "${pids[1]}" || true))
  ncalls=""
  [ "${#nginx_workers[@]}" -gt 0 ] &&
    ncalls="$(count_syscalls "$origin/small.bin" "$work/strace.nginx" "${nginx_workers[@]}" || true)"
  if [ -n "$pcalls" ] && [ -n "$ncalls" ]; then
    syscall_line="$(python3 -c "print(f'  system calls per cached 1 KB request (strace -c -f, $syscall_requests requests, idle threads included): proxy {$pcalls/$syscall_requests:.1f}, nginx {$ncalls/$syscall_requests:.1f} (x{$pcalls/$ncalls:.2f})')")"
  fi
fi

# Scaling with the worker count: cached 1 KB at the largest connection count, each count on a
# proxy of its own (warmed first).
scaling_conns="${connection_list##* }"
scaling_lines=()
main_pid="$proxy_pid"
main_port="$proxy_port"
for threads in $scaling_threads; do
  start_proxy "$threads" "$work/cache_$threads"
  curl -fs -o /dev/null "$(proxy_url small.bin)"
  read -r trps tp50 < <(run_wrk "$(proxy_url small.bin)" "$scaling_conns")
  stop_proxy
  scaling_lines+=("  $threads worker threads: $trps requests/s, p50 $tp50 ms")
  echo "small.bin,$scaling_conns,proxy_${threads}_threads,$trps,$tp50"
done
proxy_pid="$main_pid"
proxy_port="$main_port"

echo
echo "cached replies, requests per second (p50 ms) and proxy / nginx ratios"
python3 - "$summary" "$proxy_threads" <<'EOF'
import csv, sys
rows = list(csv.reader(open(sys.argv[1])))
threads = sys.argv[2]
print(f"  {'size':<7}{'conns':>6}{'proxy':>16}{'nginx ' + threads + ' workers':>22}"
      f"{'nginx all cores':>20}{'ratio ' + threads:>10}{'ratio all':>11}")
for size, conns, prps, pp50, srps, arps in rows:
    print(f"  {size:<7}{conns:>6}{float(prps):>9.0f} ({float(pp50):.2f}){float(srps):>22.0f}"
          f"{float(arps):>20.0f}{float(prps) / float(srps):>10.2f}{float(prps) / float(arps):>11.2f}")
EOF

echo
echo "ratios (proxy with $proxy_threads threads / nginx), requests per second; p50 latency in ms"
python3 - "$summary" "$proxy_threads" <<'EOF'
import csv, sys
rows = list(csv.reader(open(sys.argv[1])))
threads = sys.argv[2]
for size in ("1 KB", "256 KB"):
    mine = [r for r in rows if r[0] == size]
    for column, against in ((4, f"nginx with {threads} workers"), (5, "nginx on all cores")):
        ratios = [(float(r[2]) / float(r[column]), r) for r in mine]
        worst = min(ratios)
        best = max(ratios)
        print(f"  cached {size} via /cache vs {against}: worst x{worst[0]:.2f} at {worst[1][1]} "
              f"connections (p50 {float(worst[1][3]):.2f} ms), best x{best[0]:.2f} at "
              f"{best[1][1]} connections (p50 {float(best[1][3]):.2f} ms)")
EOF
for line in "${cold_lines[@]}"; do echo "$line"; done
for line in "${stream_lines[@]}"; do echo "$line"; done
echo "$syscall_line"
echo "worker-thread scaling, cached 1 KB at $scaling_conns connections:"
for line in "${scaling_lines[@]}"; do echo "$line"; done
