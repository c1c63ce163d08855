#!/usr/bin/env bash
# Throughput and p99 latency of kelmora-server, measured with wrk, on SQLite
# and on PostgreSQL:
#   1. GET /api/v1/products?page=2&limit=20&search=item 01 over 10,000 products
#      (1,000 of them match)
#   2. POST /api/v1/transactions (one sale of two lines each)
# Usage: bench/server_bench.sh [DURATION_SECONDS] [CONNECTIONS]
#   (defaults 5 s, 2 s under KELMORA_BENCH_QUICK=1; 8 connections)
# Environment:
#   KELMORA_SERVER       the kelmora-server to measure; without it a Release
#                        build is made in build/bench-server
#   KELMORA_BENCH_RUNS   wrk runs of each figure (default 3)
#   KELMORA_BENCH_DATABASES  "sqlite postgres" (default) or either one
# PostgreSQL runs in a throw-away cluster (tests/support/with-services); it is
# left out, with a note, when PostgreSQL 15 is not installed.
# Prints one KELMORA-BENCH line per figure (samples: one per wrk run):
#   server.<db>.products_search_rps, server.<db>.products_search_p99_ms,
#   server.<db>.sale_rps, server.<db>.sale_p99_ms
# Not part of the test run.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"
if [ "${KELMORA_BENCH_QUICK:-0}" = 1 ]; then DEFAULT_DURATION=2; else DEFAULT_DURATION=5; fi
DURATION="${1:-$DEFAULT_DURATION}"
CONNECTIONS="${2:-8}"
RUNS="${KELMORA_BENCH_RUNS:-3}"
DATABASES="${KELMORA_BENCH_DATABASES:-sqlite postgres}"
THREADS=2
[ "$CONNECTIONS" -ge "$THREADS" ] || THREADS="$CONNECTIONS"

command -v wrk >/dev/null || { echo "server_bench: wrk is missing (scripts/install-deps installs it)" >&2; exit 1; }
command -v python3 >/dev/null || { echo "server_bench: python3 is needed to load the products (scripts/install-deps)" >&2; exit 1; }

SERVER="${KELMORA_SERVER:-}"
if [ -z "$SERVER" ]; then
  cmake -S "$ROOT" -B "$ROOT/build/bench-server" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELMORA_BUILD_TESTS=OFF >/dev/null
  cmake --build "$ROOT/build/bench-server" -j2 --target kelmora-server >/dev/null
  SERVER="$ROOT/build/bench-server/server/kelmora-server"
fi
export KELMORA_SERVER="$SERVER"

# The PostgreSQL half runs inside its own throw-away cluster: this script
# again, under with-services, with only that database.
if [ "${KELMORA_BENCH_IN_CLUSTER:-0}" != 1 ] && [[ " $DATABASES " == *" postgres "* ]]; then
  if [[ " $DATABASES " == *" sqlite "* ]]; then
    KELMORA_BENCH_DATABASES=sqlite "$0" "$DURATION" "$CONNECTIONS"
  fi
  if [ -x /usr/lib/postgresql/15/bin/initdb ] || [ -n "${KELMORA_PG_BIN:-}" ]; then
    KELMORA_BENCH_IN_CLUSTER=1 KELMORA_BENCH_DATABASES=postgres \
      "$ROOT/tests/support/with-services" "$0" "$DURATION" "$CONNECTIONS"
  else
    echo "server_bench: PostgreSQL 15 is not installed; its figures are left out" >&2
  fi
  exit 0
fi

WORK="$(mktemp -d "${TMPDIR:-/tmp}/kelmora-bench.XXXXXX")"
PASSWORD="bench password 1"
source "$ROOT/bench/server_setup.bash"
cleanup() {
  stop_server
  rm -rf "$WORK"
}
trap cleanup EXIT

# Logs in, loads 10,000 products over one keep-alive connection, and keeps the
# token and two product ids for wrk (in the environment, never printed).
load_products() {
  eval "$(BENCH_BASE="$BASE" BENCH_PASSWORD="$PASSWORD" python3 - <<'PY'
import http.client, json, os, urllib.parse
base = urllib.parse.urlsplit(os.environ["BENCH_BASE"])
conn = http.client.HTTPConnection(base.hostname, base.port)
def call(method, path, body=None, token=None):
    headers = {"Content-Type": "application/json"}
    if token:
        headers["Authorization"] = "Bearer " + token
    conn.request(method, base.path + path, json.dumps(body) if body is not None else None, headers)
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
page = call("GET", "/products?page=2&limit=20&search=item%2001", token=token)["data"]
if len(page) != 20:
    raise SystemExit(f"the searched page holds {len(page)} products, not 20")
print(f"export KELMORA_BENCH_TOKEN={token} KELMORA_BENCH_P1={ids[0]} KELMORA_BENCH_P2={ids[1]}")
PY
)"
}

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

# Runs wrk RUNS times; prints the rps and p99 figures of $1 (figure id prefix).
measure() {
  local figure="$1" script="$2" url="$3"
  local all_rps=() all_p99=()
  for _ in $(seq 1 "$RUNS"); do
    read_wrk "$figure" "$(wrk -t"$THREADS" -c"$CONNECTIONS" -d"${DURATION}s" --latency -s "$script" "$url")"
    all_rps+=("$WRK_RPS")
    all_p99+=("$WRK_P99_MS")
  done
  printf 'KELMORA-BENCH\t%s_rps\treq/s\t%s\n' "$figure" "${all_rps[*]}"
  printf 'KELMORA-BENCH\t%s_p99_ms\tms\t%s\n' "$figure" "${all_p99[*]}"
}

for database in $DATABASES; do
  case "$database" in
    sqlite) URL="sqlite:$WORK/bench.db" ;;
    postgres)
      URL="${KELMORA_TEST_POSTGRES_URL:-}"
      [ -n "$URL" ] || { echo "server_bench: no PostgreSQL cluster (run under tests/support/with-services)" >&2; exit 1; }
      ;;
    *) echo "server_bench: unknown database $database" >&2; exit 1 ;;
  esac
  add_bench_user "$URL"
  start_server "$URL"
  load_products
  echo "kelmora-server on $database, 10,000 products, $CONNECTIONS connections, $RUNS x ${DURATION}s per figure:"
  measure "server.$database.products_search" "$WORK/get.lua" "$BASE/products?page=2&limit=20&search=item%2001"
  measure "server.$database.sale" "$WORK/post.lua" "$BASE/transactions"
  stop_server
done
