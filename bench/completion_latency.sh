#!/usr/bin/env bash
# Latency of one completion request, the work of every Tab press: the whole
# process `klv __complete thread ""` against a trivial C++ hello-world built
# here, dynamically linked, timed in the same hyperfine run. Fails when klv's
# median takes more than 1.5 times the hello-world's (medians, since a busy
# machine adds outliers to both).
#
# Usage: bench/completion_latency.sh [path/to/klv]   (default: build/klv)
set -euo pipefail
. "$(dirname "$0")/common.sh"

klv=$(realpath "${1:-build/klv}")
runs=${RUNS:-300}
limit=${LIMIT:-1.5}
require_tools completion_latency hyperfine g++ python3
make_work

cat >"$work/hello.cpp" <<'CPP'
#include <iostream>
int main() { std::cout << "hello\n"; }
CPP
g++ -O2 -o "$work/hello" "$work/hello.cpp"

# The request must answer from the tree alone: check it does before timing.
answer=$("$klv" __complete thread "" 2>/dev/null)
[ "${answer##*$'\n'}" = ":4" ] || { echo "completion_latency: unexpected answer: $answer" >&2; exit 1; }

hyperfine --shell=none --warmup 30 --runs "$runs" --style basic \
  --export-json "$work/times.json" \
  -n hello-world "$work/hello" \
  -n 'klv __complete thread ""' "$klv __complete thread ''" >&2

python3 - "$work/times.json" "$limit" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
hello, klv = results["hello-world"], results['klv __complete thread ""']
ratio = klv["median"] / hello["median"]
print("hello-world mean %.3f ms (median %.3f ms)" % (hello["mean"] * 1e3, hello["median"] * 1e3))
print("klv __complete  mean %.3f ms (median %.3f ms)" % (klv["mean"] * 1e3, klv["median"] * 1e3))
print("ratio of medians klv / hello-world: %.2f (limit %s)" % (ratio, sys.argv[2]))
sys.exit(0 if ratio <= float(sys.argv[2]) else 1)
PY
