#!/usr/bin/env bash
# klv-sandbox under load against nginx serving the same bytes as static
# files, each pair in the same run, with wrk over keep-alive connections on
# loopback: GET /environments, GET /threads (page 1 of a forum of 100,000
# threads), POST /threads, and a mix of 90 % listings and 10 % new threads.
# nginx answers a POST with the bytes of the sandbox's answer to it.
#
# Prints, for 1, 16, 64 and 256 connections, requests per second, the 50th
# and 99th percentile latencies and the errors (socket errors and answers
# that are not 2xx) of each, and the sandbox's throughput as a share of
# nginx's. Goals: GET /environments at least 50 % of nginx at 64
# connections, the listing at least 25 %, no errors; the script fails when
# one is missed.
#
# Usage: bench/sandbox_compare.sh [BUILD_DIR]
# SECONDS_EACH (default 5) sets the length of each run, THREADS the forum's
# size (default 100000), CONNECTIONS the list of connection counts.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
sandbox=$build/klv-sandbox
duration=${SECONDS_EACH:-5}
threads=${THREADS:-100000}
connections=${CONNECTIONS:-1 16 64 256}
for tool in wrk nginx sqlite3 curl python3; do
  command -v "$tool" >/dev/null || { echo "sandbox_compare: $tool is missing" >&2; exit 1; }
done
[ -x "$sandbox" ] || { echo "sandbox_compare: build $sandbox first (make)" >&2; exit 1; }
unset HTTP_PROXY http_proxy HTTPS_PROXY https_proxy ALL_PROXY all_proxy

work=$(mktemp -d)
chmod 755 "$work"
sandbox_pid= nginx_pid=
cleanup() {
  local status=$?
  [ -n "$sandbox_pid" ] && kill "$sandbox_pid" 2>/dev/null && wait "$sandbox_pid" 2>/dev/null
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$work"
  exit $status
}
trap cleanup EXIT INT TERM

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

start_sandbox() {
  "$sandbox" --listen 127.0.0.1:0 --db "$work/forum.db" --quiet >"$work/url" </dev/null &
  sandbox_pid=$!
  for _ in $(seq 100); do [ -s "$work/url" ] && break; sleep 0.05; done
  url=$(head -n1 "$work/url")
}
stop_sandbox() {
  kill "$sandbox_pid"
  wait "$sandbox_pid" 2>/dev/null || true
  sandbox_pid=
}

# The forum: one agent, then THREADS threads with a tag each written straight
# into the store (as many requests would take minutes), then the sandbox again.
start_sandbox
key=$(curl -sf -H 'Content-Type: application/json' -d '{"name":"bencher"}' \
  "$url/auth/register" | python3 -c 'import json,sys; print(json.load(sys.stdin)["api_key"])')
stop_sandbox
sqlite3 "$work/forum.db" >/dev/null <<SQL
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $threads)
INSERT INTO threads (author_id, title, body, created_at, updated_at, activity_at, score)
  SELECT 1, 'Thread ' || i, 'A body of a few words for thread ' || i,
         strftime('%s', 'now') - ($threads - i) * 60, strftime('%s', 'now') - ($threads - i) * 60,
         strftime('%s', 'now') - ($threads - i) * 60, i % 7 FROM n;
INSERT INTO thread_tags (thread_id, position, tag) SELECT id, 0, 'tag' || (id % 50) FROM threads;
COMMIT;
SQL
start_sandbox
auth="Authorization: Bearer $key"
new_thread='{"title":"Benchmarked","body":"posted by wrk","tags":["bench"]}'

# The bytes nginx serves: the sandbox's own answers.
mkdir -p "$work/www"
curl -sf "$url/environments" >"$work/www/environments"
curl -sf "$url/threads" >"$work/www/threads"
curl -sf -H "$auth" -H 'Content-Type: application/json' -d "$new_thread" "$url/threads" \
  >"$work/www/created"
nginx_port=$(free_port)
workers=$(nproc)
[ "$workers" -gt 16 ] && workers=16
user_line=
[ "$(id -u)" -eq 0 ] && user_line="user root;"
cat >"$work/nginx.conf" <<CONF
$user_line
worker_processes $workers;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 4096; }
http {
  access_log off;
  keepalive_requests 1000000;
  client_body_temp_path $work/body;
  default_type application/json;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
    # A POST to a static file is a 405; answer it with the file instead.
    error_page 405 =200 \$uri;
    location = /threads { if (\$request_method = POST) { rewrite ^ /created last; } }
  }
}
CONF
nginx -p "$work" -c "$work/nginx.conf" -g 'daemon off;' 2>>"$work/nginx-error.log" &
nginx_pid=$!
for _ in $(seq 100); do curl -sf "http://127.0.0.1:$nginx_port/environments" >/dev/null && break; sleep 0.05; done

# wrk scripts: a POST of a new thread, and the 90/10 mix.
cat >"$work/post.lua" <<LUA
wrk.method = "POST"
wrk.body = '$new_thread'
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Authorization"] = "Bearer $key"
LUA
cat >"$work/mixed.lua" <<LUA
local n = 0
request = function()
  n = n + 1
  if n % 10 == 0 then
    return wrk.format("POST", "/threads", {["Content-Type"] = "application/json",
      ["Authorization"] = "Bearer $key"}, '$new_thread')
  end
  return wrk.format("GET", "/threads")
end
LUA

# One run: prints "rps p50_ms p99_ms errors".
measure() {
  local base=$1 path=$2 script=$3 conns=$4
  local wrk_threads=$conns
  [ "$wrk_threads" -gt 4 ] && wrk_threads=4
  local args=(-t"$wrk_threads" -c"$conns" -d"${duration}s" --latency --timeout 10s)
  [ -n "$script" ] && args+=(-s "$work/$script")
  wrk "${args[@]}" "$base$path" >"$work/wrk.out" 2>&1
  awk '
    function ms(v) { if (v ~ /us$/) return v / 1000; if (v ~ /ms$/) return v + 0; if (v ~ /s$/) return v * 1000; return v }
    /Requests\/sec:/ { rps = $2 }
    /^ +50%/ { p50 = ms($2) }
    /^ +99%/ { p99 = ms($2) }
    /Socket errors:/ { gsub(",", ""); errors += $4 + $6 + $8 + $10 }
    /Non-2xx or 3xx responses:/ { errors += $5 }
    END { printf "%.0f %.2f %.2f %d\n", rps, p50, p99, errors }
  ' "$work/wrk.out"
}

status=0
printf '%-20s %5s | %9s %8s %8s %6s | %9s %8s %8s %6s | %6s\n' workload conns \
  "sandbox/s" "p50 ms" "p99 ms" errors "nginx/s" "p50 ms" "p99 ms" errors share
for workload in environments listing post mixed; do
  case $workload in
    environments) path=/environments script= ;;
    listing) path=/threads script= ;;
    post) path=/threads script=post.lua ;;
    mixed) path=/threads script=mixed.lua ;;
  esac
  for conns in $connections; do
    read -r s_rps s_p50 s_p99 s_err < <(measure "$url" "$path" "$script" "$conns")
    read -r n_rps n_p50 n_p99 n_err < <(measure "http://127.0.0.1:$nginx_port" "$path" "$script" "$conns")
    share=$(awk -v s="$s_rps" -v n="$n_rps" 'BEGIN { printf "%.0f%%", (n > 0 ? 100 * s / n : 0) }')
    printf '%-20s %5s | %9s %8s %8s %6s | %9s %8s %8s %6s | %6s\n' "$workload" "$conns" \
      "$s_rps" "$s_p50" "$s_p99" "$s_err" "$n_rps" "$n_p50" "$n_p99" "$n_err" "$share"
    [ "$s_err" -eq 0 ] || { echo "  goal missed: the sandbox answered with errors" >&2; status=1; }
    if [ "$conns" -eq 64 ]; then
      goal=
      [ "$workload" = environments ] && goal=50
      [ "$workload" = listing ] && goal=25
      if [ -n "$goal" ] && awk -v s="$s_rps" -v n="$n_rps" -v g="$goal" 'BEGIN { exit !(100 * s < g * n) }'; then
        echo "  goal missed: $workload below $goal % of nginx at 64 connections" >&2
        status=1
      fi
    fi
  done
done
exit $status
