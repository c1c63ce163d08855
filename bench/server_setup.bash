# Sourced by the benchmark scripts that measure kelmora-server: its bench
# user, starting and stopping it, and reading wrk's report. Not a
# benchmark itself (scripts/bench runs bench/*.sh only).
# The script sets SERVER (the kelmora-server to run), WORK (its temporary
# folder) and PASSWORD (the bench user's) before calling these.

SERVER_PID=""

# The user "bench" of "Bench Shop" in the database at URL $1.
add_bench_user() {
  printf '%s\n' "$PASSWORD" | "$SERVER" add-user --database "$1" --organization "Bench Shop" --username bench >/dev/null
}

# Starts kelmora-server on the database at URL $1, on a free port of
# 127.0.0.1, and waits until it listens; sets SERVER_PID, PORT and BASE (the
# root of its API). Its output goes to $WORK/server.out and .err; when it
# does not start, the script ends with its error output.
start_server() {
  "$SERVER" --listen 127.0.0.1:0 --database "$1" >"$WORK/server.out" 2>"$WORK/server.err" &
  SERVER_PID=$!
  PORT=""
  for _ in $(seq 1 300); do
    PORT="$(sed -n 's/.*listening on http:\/\/127\.0\.0\.1:\([0-9]*\).*/\1/p' "$WORK/server.out")"
    [ -n "$PORT" ] && break
    kill -0 "$SERVER_PID" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$PORT" ]; then
    echo "$(basename "$0" .sh): the server did not start" >&2
    cat "$WORK/server.err" >&2
    exit 1
  fi
  BASE="http://127.0.0.1:$PORT/api/v1"
}

stop_server() {
  if [ -n "$SERVER_PID" ]; then
    kill "$SERVER_PID" 2>/dev/null || true
    wait "$SERVER_PID" 2>/dev/null || true
    SERVER_PID=""
  fi
}

# wrk's latency text ("850.00us", "1.23ms", "1.02s", "1.50m") in milliseconds.
to_ms() {
  awk -v t="$1" 'BEGIN {
    if (t ~ /us$/) { sub(/us$/, "", t); printf "%.3f", t / 1000 }
    else if (t ~ /ms$/) { sub(/ms$/, "", t); printf "%.3f", t }
    else if (t ~ /m$/) { sub(/m$/, "", t); printf "%.3f", t * 60000 }
    else if (t ~ /s$/) { sub(/s$/, "", t); printf "%.3f", t * 1000 }
    else { printf "%s", t } }'
}

# Reads wrk's report $2 (wrk run with --latency), labelled $1: sets WRK_RPS
# (requests per second) and WRK_P99_MS (the 99th percentile latency in
# milliseconds). The report goes to standard error (the benchmark's log),
# and so does a warning when wrk saw non-2xx answers or socket errors.
read_wrk() {
  local label="$1" report="$2" problems
  printf '%s: %s\n' "$label" "$report" >&2
  problems="$(grep -E "Non-2xx|Socket errors" <<<"$report" || true)"
  [ -z "$problems" ] || echo "$(basename "$0" .sh): $label: $problems" >&2
  WRK_RPS="$(awk '/Requests\/sec/ {print $2}' <<<"$report")"
  WRK_P99_MS="$(to_ms "$(awk '$1 == "99%" {print $2}' <<<"$report")")"
}
