#!/usr/bin/env bash
# Response bodies end to end, each pair in the same run: `klv environments`
# against `curl -s -o /dev/null` fetching the same body, and
# `klv environments --text` against `jq -S .` on the same file. The bodies
# (1, 20 and 200 MB of API-like JSON by default) are served from memory on
# loopback by bench/body_server, which is shown first to deliver at least
# 300 MB/s to curl, so that the server is not what is measured.
#
# Reports wall-clock medians (hyperfine; the tools take turns in rounds and
# each round gives its own ratio) and peak memory (GNU time), and fails when
# a goal is missed:
#   raw:   klv at most 1.3x curl's median at 20 MB and above, and a peak of at
#          most the body plus 12 MiB;
#   text:  klv at least 15x faster than jq at 20 MB and above, 10x below, and
#          a peak of at most 2.5 times the body plus 12 MiB.
#
# Usage: bench/response_compare.sh [BUILD_DIR] [SIZES_IN_MB...]
# BASE_KLV=path/to/another/klv adds that build to every run, for a before and
# after in the same run (it has no goals of its own).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
shift || true
sizes=${*:-1 20 200}
klv=$build/klv
server_bin=$build/bench/body_server
base_klv=${BASE_KLV:-}
. "$root/bench/common.sh"
require_tools response_compare hyperfine curl jq python3 /usr/bin/time
[ -x "$klv" ] && [ -x "$server_bin" ] || { echo "build $klv and $server_bin first (make bench)" >&2; exit 1; }
# The requests go to loopback, which klv never sends through a proxy; curl might.
unset HTTP_PROXY http_proxy HTTPS_PROXY https_proxy ALL_PROXY all_proxy

make_work

for mb in $sizes; do
  python3 "$root/../shared/tools/gen_api_json.py" $((mb * 1000000)) "$work/${mb}mb" >/dev/null 2>&1
done
# The server is stopped at exit, and ends by itself when the pipe on its
# standard input closes, should this script be killed.
mkfifo "$work/keep"
"$server_bin" "$work"/*mb <"$work/keep" >"$work/server.url" &
server_pid=$!
exec 3>"$work/keep"
for _ in $(seq 100); do [ -s "$work/server.url" ] && break; sleep 0.05; done
server=$(head -1 "$work/server.url")

largest=$(printf '%s\n' $sizes | sort -n | tail -1)
best=0
for _ in 1 2 3; do
  speed=$(curl -s -o /dev/null -w '%{speed_download}' "$server/${largest}mb/environments")
  best=$(python3 -c "print(max($best, $speed))")
done
python3 - "$best" "$largest" <<'PY'
import sys
speed = float(sys.argv[1]) / 1e6
print(f"server: curl -o /dev/null receives {sys.argv[2]} MB at {speed:.0f} MB/s (best of 3; needs 300)")
if speed < 300:
    print("response_compare: the server is too slow for the comparison to mean anything", file=sys.stderr)
    sys.exit(1)
PY

status=0
for mb in $sizes; do
  file=$work/${mb}mb
  bytes=$(stat -c %s "$file")
  export KLV_HOST=$server/${mb}mb
  url=$KLV_HOST/environments
  cmp -s <("$klv" environments) <(cat "$file"; echo) ||
    { echo "response_compare: klv did not print the $mb MB body as served" >&2; exit 1; }
  "$klv" environments --text >/dev/null

  rounds=3 runs=5
  [ "$mb" -le 4 ] && rounds=5 runs=15
  [ "$mb" -ge 100 ] && runs=3
  base_raw=() base_text=()
  if [ -n "$base_klv" ]; then
    base_raw=(-n "base klv" "$base_klv environments")
    base_text=(-n "base klv --text" "$base_klv environments --text")
  fi
  rm -f "$work"/raw-*.json "$work"/text-*.json
  for round in $(seq "$rounds"); do
    hyperfine -N --style none --warmup 2 --runs "$runs" --export-json "$work/raw-$round.json" \
      -n curl "curl -s -o /dev/null $url" -n klv "$klv environments" "${base_raw[@]}" \
      >/dev/null 2>"$work/warnings"
    hyperfine -N --style none --warmup 1 --runs "$runs" --export-json "$work/text-$round.json" \
      -n jq "jq -S . $file" -n "klv --text" "$klv environments --text" "${base_text[@]}" \
      >/dev/null 2>"$work/warnings"
  done

  peak() { { /usr/bin/time -f %M "$@" >/dev/null; } 2>&1 | tail -1; }
  peaks="curl=$(peak curl -s -o /dev/null "$url") klv=$(peak "$klv" environments)"
  peaks+=" jq=$(peak jq -S . "$file") klv--text=$(peak "$klv" environments --text)"
  if [ -n "$base_klv" ]; then
    peaks+=" base-klv=$(peak "$base_klv" environments)"
    peaks+=" base-klv--text=$(peak "$base_klv" environments --text)"
  fi

  echo "== $mb MB ($bytes bytes)"
  python3 - "$mb" "$bytes" "$peaks" "$work" "$rounds" <<'PY' || status=1
import json, statistics, sys
mb, size, work, rounds = int(sys.argv[1]), int(sys.argv[2]), sys.argv[4], int(sys.argv[5])
peaks = dict(item.split("=") for item in sys.argv[3].split())
ok = True

def compare(kind, peer, ours):
    times, ratios = {}, []
    for round in range(1, rounds + 1):
        results = {r["command"]: r["times"] for r in json.load(open(f"{work}/{kind}-{round}.json"))["results"]}
        for name, runs in results.items():
            times.setdefault(name, []).extend(runs)
        ratios.append(statistics.median(results[ours]) / statistics.median(results[peer]))
    for name, runs in times.items():
        median = statistics.median(runs)
        print(f"  {name:>16}: median {median * 1000:9.1f} ms  {size / median / 1e6:8.1f} MB/s  ({len(runs)} runs)")
    return statistics.median(ratios), ratios

def rounds_text(ratios):
    return ", ".join(f"{r:.2f}" for r in ratios)

MiB = 1024 * 1024
body_mib = size / MiB
raw, raw_rounds = compare("raw", "curl", "klv")
raw_goal = 1.3 if mb >= 20 else None
raw_peak = int(peaks["klv"]) / 1024
raw_peak_goal = body_mib + 12
line = f"  klv / curl = {raw:.2f} (rounds: {rounds_text(raw_rounds)})"
if raw_goal:
    met = raw <= raw_goal
    ok &= met
    line += f"; goal at most {raw_goal}: {'met' if met else 'MISSED'}"
print(line)
met = raw_peak <= raw_peak_goal
ok &= met
print(f"  klv peak {raw_peak:.1f} MiB (curl {int(peaks['curl']) / 1024:.1f}) for a {body_mib:.1f} MiB body;"
      f" goal at most {raw_peak_goal:.1f}: {'met' if met else 'MISSED'}")

text, text_rounds = compare("text", "klv --text", "jq")
text_goal = 15 if mb >= 20 else 10
met = text >= text_goal
ok &= met
print(f"  jq / klv --text = {text:.1f} (rounds: {rounds_text(text_rounds)}); goal at least {text_goal}: {'met' if met else 'MISSED'}")
text_peak = int(peaks["klv--text"]) / 1024
text_peak_goal = 2.5 * body_mib + 12
met = text_peak <= text_peak_goal
ok &= met
print(f"  klv --text peak {text_peak:.1f} MiB (jq {int(peaks['jq']) / 1024:.1f});"
      f" goal at most {text_peak_goal:.1f}: {'met' if met else 'MISSED'}")
if "base-klv" in peaks:
    print(f"  base klv peak {int(peaks['base-klv']) / 1024:.1f} MiB, --text {int(peaks['base-klv--text']) / 1024:.1f} MiB")
sys.exit(0 if ok else 1)
PY
done
exit "$status"
