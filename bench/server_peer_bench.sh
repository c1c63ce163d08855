#!/usr/bin/env bash
# kelmora-server beside a typical Node back end (the Express + better-sqlite3
# peer in ../shared/peers/express-sqlite, installed with npm into a temporary
# folder at run time), on the same 10,000 products, in the same run, with
# wrk (2 threads, 32 connections), rounds interleaved (kelmora, peer, peer,
# kelmora, ...) so that a busy spell of the machine falls on both:
#   search_all      GET products?page=1&limit=20&search=widget     (every product)
#   search_quarter  GET products?page=1&limit=20&search=steel      (a quarter)
#   search_hundredth GET products?page=1&limit=20&search=widget 12 (111, about 1%)
#   page            GET products?page=2&limit=20                   (no search)
#   sale            POST transactions (two lines)
# Then 90,000 more products are added to kelmora-server's database and the
# three searches are measured again (search_100k.*), interleaved with the same
# searches on a copy of the database at 10,000 products (search_10k.*).
# Usage: bench/server_peer_bench.sh [DURATION_SECONDS]   (6 s; 2 s under KELMORA_BENCH_QUICK=1)
# Environment: KELMORA_SERVER (a Release kelmora-server), KELMORA_BENCH_RUNS
# (rounds, default 3), KELMORA_PEER_CASES (the cases to run, of "search_all
# search_quarter search_hundredth page sale"; all by default),
# KELMORA_PEER_DIR (the peer's sources; default
# ../shared/peers/express-sqlite beside the repository, or /work/shared/...),
# KELMORA_PEER_INSTALLED (a temporary folder where the peer was installed
# with npm before: its node_modules are copied instead of installing again).
# Prints KELMORA-BENCH lines: server.vs_peer.<case>_rps / _p99_ms,
# peer.<case>_rps / _p99_ms, server.search_100k.<case>_rps / _p99_ms,
# server.search_10k.<case>_rps / _p99_ms.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"
if [ "${KELMORA_BENCH_QUICK:-0}" = 1 ]; then DEFAULT_DURATION=2; else DEFAULT_DURATION=6; fi
DURATION="${1:-$DEFAULT_DURATION}"
RUNS="${KELMORA_BENCH_RUNS:-3}"
[ "$RUNS" -le 5 ] || RUNS=5 # interleaved rounds of 5 cases x 2 servers: keep the run bounded
CONNECTIONS=32
THREADS=2

PEER_DIR="${KELMORA_PEER_DIR:-}"
for candidate in "$ROOT/../shared/peers/express-sqlite" "$ROOT/../../shared/peers/express-sqlite" /work/shared/peers/express-sqlite; do
  [ -n "$PEER_DIR" ] || { [ -f "$candidate/server.js" ] && PEER_DIR="$candidate"; } || true
done
for tool in wrk python3 node npm; do
  command -v "$tool" >/dev/null || { echo "server_peer_bench: $tool is missing" >&2; exit 1; }
done
[ -n "$PEER_DIR" ] && [ -f "$PEER_DIR/server.js" ] || { echo "server_peer_bench: the peer's sources are missing (KELMORA_PEER_DIR)" >&2; exit 1; }
SERVER="${KELMORA_SERVER:?KELMORA_SERVER must name a Release kelmora-server}"

WORK="$(mktemp -d "${TMPDIR:-/tmp}/kelmora-peer-bench.XXXXXX")"
PASSWORD="bench password 1"
source "$ROOT/bench/server_setup.bash"
PIDS=()
cleanup() {
  stop_server
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

# The peer, installed where it does no harm (its native module may need a
# compile: npm_config_nodedir points node-gyp at the installed headers).
mkdir -p "$WORK/peer"
cp "$PEER_DIR/package.json" "$PEER_DIR/server.js" "$WORK/peer/"
if [ -n "${KELMORA_PEER_INSTALLED:-}" ] && [ -d "$KELMORA_PEER_INSTALLED/node_modules/better-sqlite3" ]; then
  # A folder where this same npm install ran before (a temporary one of
  # your own): saves the module's compile on a slow machine.
  cp -r "$KELMORA_PEER_INSTALLED/node_modules" "$WORK/peer/"
else
  echo "installing the peer with npm ..." >&2
  (cd "$WORK/peer" && npm_config_nodedir="${npm_config_nodedir:-/usr}" npm install --no-audit --no-fund >&2)
fi

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

PEER_PORT="$(free_port)"
node "$WORK/peer/server.js" "$PEER_PORT" "$WORK/peer.db" >"$WORK/peer.log" 2>&1 &
PIDS+=($!)

DB="$WORK/kelmora.db"
add_bench_user "sqlite:$DB" 2>/dev/null
start_server "sqlite:$DB"
for _ in $(seq 1 300); do
  grep -q "peer listening" "$WORK/peer.log" 2>/dev/null && break
  sleep 0.1
done
grep -q "peer listening" "$WORK/peer.log" || { echo "server_peer_bench: the peer did not start" >&2; cat "$WORK/peer.log" >&2; exit 1; }

# The peer's own 10,000 products, loaded into kelmora-server through its API.
eval "$(BASE="http://127.0.0.1:$PORT/api/v1" PEER="http://127.0.0.1:$PEER_PORT/api/v1" BENCH_PASSWORD="$PASSWORD" python3 - <<'PY'
import http.client, json, os, urllib.parse
def client(url):
    u = urllib.parse.urlsplit(url)
    return http.client.HTTPConnection(u.hostname, u.port), u.path
def call(conn, prefix, method, path, body=None, token=None):
    headers = {"Content-Type": "application/json"}
    if token:
        headers["Authorization"] = "Bearer " + token
    conn.request(method, prefix + path, json.dumps(body) if body is not None else None, headers)
    reply = conn.getresponse()
    data = reply.read()
    if reply.status >= 300:
        raise SystemExit(f"{method} {path}: {reply.status} {data[:200]!r}")
    return json.loads(data)
k, kp = client(os.environ["BASE"])
token = call(k, kp, "POST", "/auth/login", {"username": "bench", "password": os.environ["BENCH_PASSWORD"]})["token"]
ids = []
for i in range(10000):
    p = call(k, kp, "POST", "/products", {"name": f"Widget {i} {['red', 'blue', 'green', 'steel'][i % 4]}",
             "price": 1 + i / 100, "stock": 10**9, "sku": f"SKU-{i}", "category": ["Tools", "Food", "Toys"][i % 3]}, token)
    if i < 2:
        ids.append(p["data"]["_id"])
p, pp = client(os.environ["PEER"])
peer = call(p, pp, "GET", "/products?page=1&limit=2", token="peer-token")["data"]
for name, conn, prefix, tok in (("kelmora", k, kp, token), ("peer", p, pp, "peer-token")):
    for search, least in (("widget", 20), ("steel", 20), ("widget%2012", 20)):
        got = len(call(conn, prefix, "GET", f"/products?page=1&limit=20&search={search}", token=tok)["data"])
        if got < least:
            raise SystemExit(f"{name}: search {search} gave {got} products")
print(f"export K_TOKEN={token} K_P1={ids[0]} K_P2={ids[1]} P_P1={peer[0]['_id']} P_P2={peer[1]['_id']}")
PY
)"

cat >"$WORK/get.lua" <<'LUA'
wrk.headers["Authorization"] = "Bearer " .. os.getenv("BENCH_TOKEN")
LUA
cat >"$WORK/post.lua" <<'LUA'
wrk.method = "POST"
wrk.headers["Authorization"] = "Bearer " .. os.getenv("BENCH_TOKEN")
wrk.headers["Content-Type"] = "application/json"
wrk.body = string.format([[{"organizationId":"","userId":"","customerId":null,
"transactionDate":"2026-01-01T12:00:00.000","totalAmount":7.5,"paymentMethod":"Cash","discount":0.0,
"amountTendered":10.0,"changeAmount":2.5,"cartItems":[
{"transactionId":"","productId":"%s","quantity":2,"priceAtSale":2.5},
{"transactionId":"","productId":"%s","quantity":1,"priceAtSale":2.5}]}]],
  os.getenv("BENCH_P1"), os.getenv("BENCH_P2"))
LUA

declare -A RPS P99
# One wrk run: $1 figure key, $2 target (kelmora|peer), $3 case.
run_wrk() {
  local key="$1" target="$2" case="$3" base token p1 p2 script url out
  if [ "$target" = kelmora ]; then base="http://127.0.0.1:$PORT/api/v1"; token="$K_TOKEN"; p1="$K_P1"; p2="$K_P2"
  elif [ "$target" = kelmora10k ]; then base="http://127.0.0.1:$PORT_10K/api/v1"; token="$K_TOKEN"; p1="$K_P1"; p2="$K_P2"
  else base="http://127.0.0.1:$PEER_PORT/api/v1"; token="peer-token"; p1="$P_P1"; p2="$P_P2"; fi
  script="$WORK/get.lua"
  case "$case" in
    search_all) url="$base/products?page=1&limit=20&search=widget" ;;
    search_quarter) url="$base/products?page=1&limit=20&search=steel" ;;
    search_hundredth) url="$base/products?page=1&limit=20&search=widget%2012" ;;
    page) url="$base/products?page=2&limit=20" ;;
    sale) url="$base/transactions"; script="$WORK/post.lua" ;;
  esac
  out="$(BENCH_TOKEN="$token" BENCH_P1="$p1" BENCH_P2="$p2" wrk -t"$THREADS" -c"$CONNECTIONS" -d"${DURATION}s" --latency -s "$script" "$url")"
  read_wrk "$key $case" "$out"
  RPS[$key.$case]+="$WRK_RPS "
  P99[$key.$case]+="$WRK_P99_MS "
}

CASES="${KELMORA_PEER_CASES:-search_all search_quarter search_hundredth page sale}"
for round in $(seq 1 "$RUNS"); do
  for case in $CASES; do
    if [ $((round % 2)) = 1 ]; then run_wrk server.vs_peer kelmora "$case"; run_wrk peer peer "$case"
    else run_wrk peer peer "$case"; run_wrk server.vs_peer kelmora "$case"; fi
  done
done

# 90,000 more products (straight into the database: the triggers keep the
# search index up to date), then the searches again on kelmora-server,
# rounds interleaved with a second kelmora-server on a copy of the database
# as it was at 10,000 products (server.search_10k.*, their reference).
python3 - "$DB" "$WORK/kelmora-10k.db" <<'PY'
import sqlite3, sys
source, copy = sqlite3.connect(sys.argv[1], timeout=30), sqlite3.connect(sys.argv[2])
with copy:
    source.backup(copy)
PY
python3 - "$DB" <<'PY'
import sqlite3, sys, os, time
db = sqlite3.connect(sys.argv[1], timeout=30)
org = db.execute("SELECT organization_id FROM products LIMIT 1").fetchone()[0]
now = int(time.time() * 1e6)
rows = []
for i in range(10000, 100000):
    name = f"Widget {i} {['red', 'blue', 'green', 'steel'][i % 4]}"
    sku, cat = f"SKU-{i}", ["Tools", "Food", "Toys"][i % 3]
    rows.append((os.urandom(12).hex(), org, name, f"{name.lower()}\n{sku.lower()}\n{cat.lower()}", 100 + i, 10**9, sku, cat, now, now))
with db:
    db.executemany("INSERT INTO products (id, organization_id, name, search_text, price_cents, stock, sku, category, "
                   "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", rows)
PY
MAIN_PID="$SERVER_PID" MAIN_PORT="$PORT"
start_server "sqlite:$WORK/kelmora-10k.db"
PIDS+=("$SERVER_PID")
PORT_10K="$PORT" SERVER_PID="$MAIN_PID" PORT="$MAIN_PORT"
for round in $(seq 1 "$RUNS"); do
  for case in search_all search_quarter search_hundredth; do
    [[ " $CASES " == *" $case "* ]] || continue
    if [ $((round % 2)) = 1 ]; then run_wrk server.search_100k kelmora "$case"; run_wrk server.search_10k kelmora10k "$case"
    else run_wrk server.search_10k kelmora10k "$case"; run_wrk server.search_100k kelmora "$case"; fi
  done
done

for key in "${!RPS[@]}"; do
  printf 'KELMORA-BENCH\t%s_rps\treq/s\t%s\n' "$key" "${RPS[$key]% }"
  printf 'KELMORA-BENCH\t%s_p99_ms\tms\t%s\n' "$key" "${P99[$key]% }"
done
