#!/usr/bin/env bash
# One verified HTTPS + HTTP/2 request on loopback: `klv environments` against
# `curl` fetching the same URL, in the same run. Reports the wall-clock median
# (hyperfine) and the instructions executed (callgrind) of each, and fails when
# klv is not at most half of curl on both.
#
# Both trust a test CA made here. Each loads roots the way it does by default:
# klv looks issuers up in the hashed folder(s) of SSL_CERT_DIR (the test CA's
# folder, then the system's), curl reads its default bundle file, given here
# as the system bundle with the test CA appended.
#
# Usage: bench/request_compare.sh [path/to/klv]   (default: build/klv)
set -euo pipefail
. "$(dirname "$0")/common.sh"

klv=$(realpath "${1:-build/klv}")
# Roots named in the environment would replace each tool's default loading.
unset SSL_CERT_FILE SSL_CERT_DIR CURL_CA_BUNDLE
runs=${RUNS:-40}
require_tools request_compare hyperfine valgrind nghttpd openssl curl python3
make_work

# Test CA and a server certificate for 127.0.0.1.
quiet() { "$@" >/dev/null 2>&1; }
quiet openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$work/ca.key" \
  -out "$work/ca.pem" -days 2 -subj "/CN=klv bench ca" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign
quiet openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$work/server.key" \
  -out "$work/server.csr" -subj "/CN=127.0.0.1"
printf 'subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' >"$work/server.ext"
quiet openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" \
  -CAcreateserial -out "$work/server.pem" -days 2 -extfile "$work/server.ext"
mkdir "$work/hashed" "$work/htdocs"
cp "$work/ca.pem" "$work/hashed/" && quiet openssl rehash "$work/hashed"
cat /etc/ssl/certs/ca-certificates.crt "$work/ca.pem" >"$work/bundle.pem"
printf '[{"name":"lean4","version":"4.9.0"},{"name":"mathlib","version":"2024-06"}]' >"$work/htdocs/environments"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
nghttpd -a 127.0.0.1 -d "$work/htdocs" "$port" "$work/server.key" "$work/server.pem" >/dev/null 2>&1 &
server_pid=$!
for _ in $(seq 100); do
  curl -s -o /dev/null --cacert "$work/ca.pem" "https://127.0.0.1:$port/environments" && break
  sleep 0.05
done

url="https://127.0.0.1:$port"
export KLV_HOST=$url SSL_CERT_DIR="$work/hashed:/etc/ssl/certs"
klv_cmd="$klv environments"
curl_cmd="curl -s --http2 --cacert $work/bundle.pem $url/environments"
[ "$($klv_cmd)" = "$($curl_cmd)" ] || { echo "request_compare: klv and curl disagree" >&2; exit 1; }
# Prove both verify: neither answers when the test CA is not trusted.
if SSL_CERT_DIR=/etc/ssl/certs $klv_cmd 2>/dev/null || SSL_CERT_DIR=/etc/ssl/certs curl -s "$url/environments"; then
  echo "request_compare: a request without the test CA succeeded" >&2
  exit 1
fi

hyperfine -N --warmup 5 --runs "$runs" --export-json "$work/times.json" \
  --command-name klv "$klv_cmd" --command-name curl "$curl_cmd" >&2

instructions() {
  valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$@" 2>&1 >/dev/null |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
klv_ir=$(instructions $klv_cmd)
curl_ir=$(instructions $curl_cmd)

python3 - "$work/times.json" "$klv_ir" "$curl_ir" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
klv_ms, curl_ms = results["klv"]["median"] * 1000, results["curl"]["median"] * 1000
klv_ir, curl_ir = int(sys.argv[2]), int(sys.argv[3])
print(f"{'':14}{'klv':>12}{'curl':>12}{'klv/curl':>10}")
print(f"{'median ms':14}{klv_ms:12.2f}{curl_ms:12.2f}{klv_ms / curl_ms:10.2f}")
print(f"{'instructions':14}{klv_ir:12,}{curl_ir:12,}{klv_ir / curl_ir:10.2f}")
ok = klv_ms <= curl_ms / 2 and klv_ir <= curl_ir / 2
print("goal (at most half of curl on both):", "met" if ok else "MISSED")
sys.exit(0 if ok else 1)
PY
