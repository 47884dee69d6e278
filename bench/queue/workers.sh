#!/usr/bin/env bash
# Rows per minute of one, two and three batch workers sharing a PostgreSQL store and job
# queue, on the local site at the product's 1000 ms tick, each worker with its own pacing
# (all on this machine, so they also share its cores). Each round starts a fresh database
# on a throwaway cluster (tests/support/pgcluster.sh), enqueues the same five cities (xm,
# sanya, zhoushan, dali, lijiang) and times the workers from their start to the last one's
# exit, browser start-up included. With a scale above 1 every city has that many times its
# merchants, so the crawl's pacing weighs more than the start-up and city changes.
# Usage: bench/queue/workers.sh [build-dir] [max-workers] [scale (1)]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-$ROOT/build}
MAX=${2:-3}
SCALE=${3:-1}
work=$(mktemp -d /tmp/quillon-bench-XXXXXX)
site_pid=""
cleanup() {
  [ -n "$site_pid" ] && kill "$site_pid" 2>/dev/null || true
  bash "$ROOT/tests/support/pgcluster.sh" stop "$work/pg" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/run/app" "$work/run/libs"
cp "$BUILD/run/quillon" "$work/run/"
cp "$BUILD/run/libs/jqlite" "$work/run/libs/"
"$BUILD/tests/site/quillon-testsite" --port 0 --more-cities --scale "$SCALE" > "$work/site.txt" &
site_pid=$!
for _ in $(seq 50); do grep -q '^\[SITE\]' "$work/site.txt" 2>/dev/null && break; sleep 0.1; done
sleep 0.3
grep -v '^;' "$work/site.txt" > "$work/run/app/app.ini"
bash "$ROOT/tests/support/pgcluster.sh" start "$work/pg" >/dev/null
server=$(cat "$work/pg/url")
export QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work/config"
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
cd "$work/run"
for n in $(seq 1 "$MAX"); do
  db="round$n"
  psql -q "$server" -c "CREATE DATABASE $db" >/dev/null
  url=${server%/*}/$db
  ./quillon --store "$url" --enqueue --keyword 火锅 \
    --city xm@厦门 --city sanya@三亚 --city zhoushan@舟山 --city dali@大理 --city lijiang@丽江 >/dev/null
  start=$(date +%s.%N)
  pids=()
  for w in $(seq 1 "$n"); do
    ./quillon --store "$url" --worker > "$work/worker$n-$w.txt" 2>&1 &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p"; done
  end=$(date +%s.%N)
  rows=$(psql -tA "$url" -c "SELECT count(*) FROM ditudata")
  awk -v n="$n" -v r="$rows" -v s="$start" -v e="$end" 'BEGIN {
    d = e - s; printf "%d worker(s): %d rows in %.1f s = %.0f rows/min\n", n, r, d, r * 60 / d }'
done
