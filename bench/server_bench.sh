#!/usr/bin/env bash
# Throughput and p99 latency of kelmora-server on SQLite, measured with wrk:
#   1. GET /api/v1/products?page=2&limit=20&search=... over 10,000 products
#   2. POST /api/v1/transactions (one sale of two lines each)
# Usage: bench/server_bench.sh [DURATION_SECONDS] [CONNECTIONS]
# KELMORA_SERVER may name a kelmora-server binary; otherwise a Release build
# is made in build/bench. Not part of the test run.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"
DURATION="${1:-10}"
CONNECTIONS="${2:-8}"
THREADS=2

command -v wrk >/dev/null || { echo "server_bench: wrk is missing (scripts/install-deps installs it)" >&2; exit 1; }
command -v python3 >/dev/null || { echo "server_bench: python3 is needed to load the products" >&2; exit 1; }

SERVER="${KELMORA_SERVER:-}"
if [ -z "$SERVER" ]; then
  cmake -S "$ROOT" -B "$ROOT/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELMORA_BUILD_TESTS=OFF >/dev/null
  cmake --build "$ROOT/build/bench" -j2 --target kelmora-server >/dev/null
  SERVER="$ROOT/build/bench/server/kelmora-server"
fi

WORK="$(mktemp -d "${TMPDIR:-/tmp}/kelmora-bench.XXXXXX")"
SERVER_PID=""
cleanup() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null && wait "$SERVER_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

DB="sqlite:$WORK/bench.db"
PASSWORD="bench password 1"
printf '%s\n' "$PASSWORD" | "$SERVER" add-user --database "$DB" --organization "Bench Shop" --username bench >/dev/null
"$SERVER" --listen 127.0.0.1:0 --database "$DB" >"$WORK/out.log" 2>"$WORK/server.log" &
SERVER_PID=$!
for _ in $(seq 1 100); do
  grep -q "listening on" "$WORK/out.log" 2>/dev/null && break
  sleep 0.1
done
PORT="$(sed -n 's/.*listening on http:\/\/127\.0\.0\.1:\([0-9]*\).*/\1/p' "$WORK/out.log")"
[ -n "$PORT" ] || { echo "server_bench: the server did not start" >&2; cat "$WORK/server.log" >&2; exit 1; }
BASE="http://127.0.0.1:$PORT/api/v1"

# Log in, load 10,000 products over one keep-alive connection, and keep the
# token and two product ids for wrk (in the environment, never printed).
eval "$(BENCH_PORT="$PORT" BENCH_PASSWORD="$PASSWORD" python3 - <<'PY'
import http.client, json, os
conn = http.client.HTTPConnection("127.0.0.1", int(os.environ["BENCH_PORT"]))
def call(method, path, body=None, token=None):
    headers = {"Content-Type": "application/json"}
    if token:
        headers["Authorization"] = "Bearer " + token
    conn.request(method, "/api/v1" + path, json.dumps(body) if body is not None else None, headers)
    reply = conn.getresponse()
    data = reply.read()
    if reply.status >= 300:
        raise SystemExit(f"{method} {path}: {reply.status} {data[:200]!r}")
    return json.loads(data)
token = call("POST", "/auth/login", {"username": "bench", "password": os.environ["BENCH_PASSWORD"]})["token"]
categories = ["Beverages", "Bakery", "Dairy", "Produce", "Snacks", "Household", "Personal Care"]
ids = []
for i in range(10000):
    product = call("POST", "/products", {
        "name": f"Item {i:05d} {categories[i % 7]}", "price": 1 + (i % 500) / 4, "stock": 10**9,
        "sku": f"SKU-{i:05d}", "category": categories[i % 7], "description": None,
        "attributes": None, "expiryDate": None}, token)
    if i < 2:
        ids.append(product["data"]["_id"])
print(f"export KELMORA_BENCH_TOKEN={token} KELMORA_BENCH_P1={ids[0]} KELMORA_BENCH_P2={ids[1]}")
PY
)"

cat >"$WORK/get.lua" <<'LUA'
wrk.headers["Authorization"] = "Bearer " .. os.getenv("KELMORA_BENCH_TOKEN")
LUA
cat >"$WORK/post.lua" <<'LUA'
wrk.method = "POST"
wrk.headers["Authorization"] = "Bearer " .. os.getenv("KELMORA_BENCH_TOKEN")
wrk.headers["Content-Type"] = "application/json"
wrk.body = string.format([[{"organizationId":"","userId":"","customerId":null,
"transactionDate":"2026-01-01T12:00:00.000","totalAmount":7.5,"paymentMethod":"Cash","discount":0.0,
"amountTendered":10.0,"changeAmount":2.5,"cartItems":[
{"transactionId":"","productId":"%s","quantity":2,"priceAtSale":2.5},
{"transactionId":"","productId":"%s","quantity":1,"priceAtSale":2.5}]}]],
  os.getenv("KELMORA_BENCH_P1"), os.getenv("KELMORA_BENCH_P2"))
LUA

run() {
  local label="$1" script="$2" url="$3"
  local out
  out="$(wrk -t"$THREADS" -c"$CONNECTIONS" -d"${DURATION}s" --latency -s "$script" "$url")"
  local rps p99 errors
  rps="$(awk '/Requests\/sec/ {print $2}' <<<"$out")"
  p99="$(awk '$1 == "99%" {print $2}' <<<"$out")"
  errors="$(grep -E "Non-2xx|Socket errors" <<<"$out" || true)"
  printf '%-52s %10s req/s   p99 %8s\n' "$label" "$rps" "$p99"
  [ -z "$errors" ] || echo "  $errors"
}

echo "kelmora-server on SQLite, $CONNECTIONS connections, ${DURATION}s each:"
run "GET products?page=2&limit=20&search=item 1 (10k)" "$WORK/get.lua" "$BASE/products?page=2&limit=20&search=item%201"
run "POST transactions (2 lines)" "$WORK/post.lua" "$BASE/transactions"
