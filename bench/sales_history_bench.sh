#!/usr/bin/env bash
# A year of a busy shop: 100,000 sales of three lines, 50,000 products and
# 10,000 customers (bench/busy_shop.sql, written straight into the database),
# on SQLite and on PostgreSQL. Per database:
#   history.<db>.stream_mb_above_idle  the server's resident memory while it
#                                      streams GET transactions (all 100,000
#                                      sales), peak minus idle, MB
#   history.<db>.stream_mb_per_s       that answer's size over its time, MB/s
#   history.<db>.products_search_p99_ms  GET products?page=1&limit=20&search=item 12
#                                      (1,111 of the 50,000 match) under wrk, p99
#   history.<db>.first_cards_ms, .analytics_figures_ms, .app_rss_5000_mb
#                                      the app (bench_sales_history)
# Environment: KELMORA_SERVER, KELMORA_BENCH_BUILD (for bench_sales_history),
# KELMORA_BENCH_RUNS (samples of each figure, default 3), KELMORA_BENCH_QUICK,
# KELMORA_BENCH_DATABASES ("sqlite postgres", the default, or either one).
# PostgreSQL runs in a throw-away cluster (tests/support/with-services); it is
# left out, with a note, when PostgreSQL 15 is not installed.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"
RUNS="${KELMORA_BENCH_RUNS:-3}"
DATABASES="${KELMORA_BENCH_DATABASES:-sqlite postgres}"
if [ "${KELMORA_BENCH_QUICK:-0}" = 1 ]; then DURATION=2; else DURATION=5; fi
SERVER="${KELMORA_SERVER:?KELMORA_SERVER names the kelmora-server to measure}"
APP="${KELMORA_BENCH_BUILD:-$ROOT/build/bench}/bench/bench_sales_history"
for tool in wrk curl sqlite3 psql; do
  command -v "$tool" >/dev/null || { echo "sales_history_bench: $tool is missing (scripts/install-deps)" >&2; exit 1; }
done

if [ "${KELMORA_BENCH_IN_CLUSTER:-0}" != 1 ] && [[ " $DATABASES " == *" postgres "* ]]; then
  if [[ " $DATABASES " == *" sqlite "* ]]; then
    KELMORA_BENCH_DATABASES=sqlite "$0"
  fi
  if [ -x /usr/lib/postgresql/15/bin/initdb ] || [ -n "${KELMORA_PG_BIN:-}" ]; then
    KELMORA_BENCH_IN_CLUSTER=1 KELMORA_BENCH_DATABASES=postgres "$ROOT/tests/support/with-services" "$0"
  else
    echo "sales_history_bench: PostgreSQL 15 is not installed; its figures are left out" >&2
  fi
  exit 0
fi

WORK="$(mktemp -d "${TMPDIR:-/tmp}/kelmora-history.XXXXXX")"
PASSWORD="bench password 1"
source "$ROOT/bench/server_setup.bash"
cleanup() { stop_server; rm -rf "$WORK"; }
trap cleanup EXIT

rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }

# The server on database URL $1, and the bench user's token.
start_and_log_in() {
  start_server "$1"
  TOKEN="$(curl -sf -H 'Content-Type: application/json' \
    -d "{\"username\":\"bench\",\"password\":\"$PASSWORD\"}" "$BASE/auth/login" \
    | python3 -c 'import json,sys; print(json.load(sys.stdin)["token"])')"
}

# User + system CPU time of the server so far, in clock ticks.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# One streamed answer of every sale: its size and time from curl, the
# server's resident memory sampled meanwhile and the CPU time it spent.
# Prints "MB_above_idle MB_per_s CPU_seconds".
stream_once() {
  local idle peak size_time pid cpu_before cpu_after
  idle="$(rss_kb "$SERVER_PID")"
  cpu_before="$(cpu_ticks "$SERVER_PID")"
  peak="$idle"
  curl -sf -H "Authorization: Bearer $TOKEN" -o /dev/null -w '%{size_download} %{time_total}\n' \
    "$BASE/transactions" >"$WORK/curl.out" &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    local now
    now="$(rss_kb "$SERVER_PID")"
    [ "$now" -gt "$peak" ] && peak="$now"
    sleep 0.01
  done
  wait "$pid"
  cpu_after="$(cpu_ticks "$SERVER_PID")"
  size_time="$(cat "$WORK/curl.out")"
  awk -v idle="$idle" -v peak="$peak" -v st="$size_time" -v cpu="$((cpu_after - cpu_before))" -v hz="$(getconf CLK_TCK)" 'BEGIN {
    split(st, a, " "); printf "%.1f %.1f %.2f\n", (peak - idle) / 1024, a[1] / 1048576 / a[2], cpu / hz }'
  echo "streamed: $size_time (bytes, s); idle ${idle} kB, peak ${peak} kB; load average $(cut -d" " -f1-3 /proc/loadavg)" >&2
}

cat >"$WORK/get.lua" <<'LUA'
wrk.headers["Authorization"] = "Bearer " .. os.getenv("KELMORA_BENCH_TOKEN")
LUA

for database in $DATABASES; do
  case "$database" in
    sqlite) URL="sqlite:$WORK/shop.db" ;;
    postgres)
      URL="${KELMORA_TEST_POSTGRES_URL:-}"
      [ -n "$URL" ] || { echo "sales_history_bench: no PostgreSQL cluster" >&2; exit 1; }
      ;;
    *) echo "sales_history_bench: unknown database $database" >&2; exit 1 ;;
  esac
  add_bench_user "$URL"
  SECONDS=0
  if [ "$database" = sqlite ]; then
    { echo "PRAGMA synchronous=OFF;"; cat bench/busy_shop.sql; } | sqlite3 "$WORK/shop.db"
  else
    psql -q -v ON_ERROR_STOP=1 "$URL" -f bench/busy_shop.sql >/dev/null
    psql -q "$URL" -c "VACUUM ANALYZE" >/dev/null
  fi
  echo "$database: the busy shop written in ${SECONDS} s" >&2
  start_and_log_in "$URL"

  memory=() speed=() cpu=()
  for _ in $(seq 1 "$RUNS"); do
    read -r m s c < <(stream_once)
    memory+=("$m")
    speed+=("$s")
    cpu+=("$c")
  done
  printf 'KELMORA-BENCH\thistory.%s.stream_mb_above_idle\tMB\t%s\n' "$database" "${memory[*]}"
  printf 'KELMORA-BENCH\thistory.%s.stream_mb_per_s\tMB/s\t%s\n' "$database" "${speed[*]}"
  printf 'KELMORA-BENCH\thistory.%s.stream_cpu_s\ts\t%s\n' "$database" "${cpu[*]}"

  p99=()
  for _ in $(seq 1 "$RUNS"); do
    out="$(KELMORA_BENCH_TOKEN="$TOKEN" wrk -t2 -c8 -d"${DURATION}s" --latency -s "$WORK/get.lua" \
      "$BASE/products?page=1&limit=20&search=item%2012")"
    read_wrk "products search" "$out"
    p99+=("$WRK_P99_MS")
  done
  printf 'KELMORA-BENCH\thistory.%s.products_search_p99_ms\tms\t%s\n' "$database" "${p99[*]}"

  if [ -x "$APP" ]; then
    first=() figures=() rss=()
    for _ in $(seq 1 "$RUNS"); do
      read -r _ f a r < <(printf '%s\n' "$PASSWORD" | "$APP" "$BASE" | grep '^sales-history-figures ')
      first+=("$f")
      figures+=("$a")
      rss+=("$r")
    done
    printf 'KELMORA-BENCH\thistory.%s.first_cards_ms\tms\t%s\n' "$database" "${first[*]}"
    printf 'KELMORA-BENCH\thistory.%s.analytics_figures_ms\tms\t%s\n' "$database" "${figures[*]}"
    printf 'KELMORA-BENCH\thistory.%s.app_rss_5000_mb\tMB\t%s\n' "$database" "${rss[*]}"
  else
    echo "sales_history_bench: $APP is missing; the app's figures are left out" >&2
  fi
  stop_server
done
