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
[ -x "$indent" ] || { echo "build $indent first (make)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for mb in $sizes; do
  file=$work/api-$mb.json
  python3 "$root/../shared/tools/gen_api_json.py" $((mb * 1000000)) "$file" >/dev/null
  bytes=$(stat -c %s "$file")
  echo "== $mb MB ($bytes bytes)"
  # Small files take a few milliseconds: more runs, and no shell in between
  # (-N), whose start would otherwise be part of the noise.
  runs=10; [ "$mb" -le 4 ] && runs=40; [ "$mb" -ge 100 ] && runs=3
  hyperfine -N --style basic --warmup 2 --runs "$runs" --export-json "$work/t.json" \
    -n klv "$indent $file" \
    -n jq "jq -S . $file" \
    -n python "python3 -c 'import json,sys; sys.stdout.write(json.dumps(json.load(open(sys.argv[1])), sort_keys=True, indent=2))' $file" \
    >/dev/null
  python3 - "$work/t.json" "$bytes" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
size = int(sys.argv[2])
for r in results:
    print(f"  {r['command']:>7}: median {r['median']*1000:9.1f} ms  {size / r['median'] / 1e6:8.1f} MB/s")
median = {r["command"]: r["median"] for r in results}
print(f"  klv is {median['jq'] / median['klv']:.1f}x jq, {median['python'] / median['klv']:.1f}x python")
PY
  peak=$( { /usr/bin/time -f %M "$indent" "$file" >/dev/null; } 2>&1 )
  echo "  klv peak memory: $((peak / 1024)) MiB for a $((bytes / 1048576)) MiB body"
done
