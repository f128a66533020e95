#!/usr/bin/env bash
# Re-indenting throughput of klv's JSON text form against jq -S . and Python's
# json.dumps(sort_keys=True, indent=2), on the same generated files in one run.
# Usage: bench/json_compare.sh [BUILD_DIR] [SIZES_IN_MB...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
shift || true
sizes=${*:-1 20 200}
indent=$build/bench/json_indent
. "$root/bench/common.sh"
require_tools json_compare hyperfine jq python3 /usr/bin/time
[ -x "$indent" ] || { echo "build $indent first (make bench)" >&2; exit 1; }
make_work

echo '[]' >"$work/empty.json"
floor=$( { /usr/bin/time -f %M "$indent" "$work/empty.json" >/dev/null; } 2>&1 )

for mb in $sizes; do
  file=$work/api-$mb.json
  python3 "$root/../shared/tools/gen_api_json.py" $((mb * 1000000)) "$file" >/dev/null
  bytes=$(stat -c %s "$file")
  echo "== $mb MB ($bytes bytes)"
  # The machine's speed drifts over seconds: the three tools take turns in
  # rounds, and each round gives a ratio of its own. Small files take a few
  # milliseconds: more runs, and no shell in between (-N), whose start would
  # otherwise be part of the noise; and more rounds, which cost little, since
  # one slow phase can swing a round's ratio by a third.
  rounds=3 runs=5
  [ "$mb" -le 4 ] && rounds=5 runs=15
  [ "$mb" -ge 100 ] && rounds=1 runs=3
  rm -f "$work"/round-*.json
  for round in $(seq "$rounds"); do
    hyperfine -N --style none --warmup 2 --runs "$runs" --export-json "$work/round-$round.json" \
      -n klv "$indent $file" \
      -n jq "jq -S . $file" \
      -n python "python3 -c 'import json,sys; sys.stdout.write(json.dumps(json.load(open(sys.argv[1])), sort_keys=True, indent=2))' $file" \
      >/dev/null 2>"$work/warnings"
  done
  python3 - "$bytes" "$work"/round-*.json <<'PY'
import json, statistics, sys
size = int(sys.argv[1])
times, ratios = {}, {"jq": [], "python": []}
for path in sys.argv[2:]:
    results = {r["command"]: r["times"] for r in json.load(open(path))["results"]}
    for name, runs in results.items():
        times.setdefault(name, []).extend(runs)
    for peer in ratios:
        ratios[peer].append(statistics.median(results[peer]) / statistics.median(results["klv"]))
for name, runs in times.items():
    median = statistics.median(runs)
    print(f"  {name:>7}: median {median * 1000:9.1f} ms  {size / median / 1e6:8.1f} MB/s  ({len(runs)} runs)")
for peer, values in ratios.items():
    rounds = ", ".join(f"{v:.1f}" for v in values)
    print(f"  klv is {statistics.median(values):.1f}x {peer} (median of rounds: {rounds})")
PY
  # Peak resident memory, set against the body and against the same program
  # re-indenting an empty array (its code, libraries and stack).
  peak=$( { /usr/bin/time -f %M "$indent" "$file" >/dev/null; } 2>&1 )
  awk -v peak="$peak" -v floor="$floor" -v bytes="$bytes" 'BEGIN {
    body = bytes / 1024
    printf "  klv peak memory: %.1f MiB for a %.1f MiB body (%.1fx); %.1fx above the %.1f MiB of an empty body\n",
      peak / 1024, body / 1024, peak / body, (peak - floor) / body, floor / 1024 }'
done
