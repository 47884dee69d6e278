#!/usr/bin/env bash
# Threads and memory of the program during a batch crawl of the local site whose detail
# pages answer slowly (not part of CI or scripts/bench.sh). Every detail page waits 3 s
# before its first byte (--fault slow:3000); the crawl starts five fetches a tick, so
# about 15 would be running at any moment, and fetches that take longer pile up.
# Override with SITE_ARGS, e.g. SITE_ARGS="--hostile trickle" (a byte every 2 s, each
# fetch then lasts its whole 30 s deadline).
#
# Samples the program process (threads, RSS) and its whole process tree (with the
# QtWebEngineProcess children) every second; prints the maximum and the median of each
# and the rows stored.
#
# Usage: bench/fetch/slow_details.sh [seconds (90)] [program (build/run/quillon)]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
SECONDS_RUN=${1:-90}
PROGRAM=${2:-$ROOT/build/run/quillon}
SITE=${QUILLON_TESTSITE:-$ROOT/build/tests/site/quillon-testsite}
SITE_ARGS=${SITE_ARGS:---fault slow:3000}

work=$(mktemp -d /tmp/quillon-slowdetails-XXXXXX)
site_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$site_pid" ] && kill "$site_pid" 2>/dev/null || true
}
trap cleanup EXIT

mkdir -p "$work/run/app" "$work/run/libs"
cp "$PROGRAM" "$work/run/quillon"
cp "$(dirname "$PROGRAM")/libs/jqlite" "$work/run/libs/"
# shellcheck disable=SC2086
"$SITE" --port 0 $SITE_ARGS > "$work/site.txt" 2> "$work/site.err" &
site_pid=$!
for _ in $(seq 100); do grep -q '^\[SITE\]' "$work/site.txt" 2>/dev/null && sleep 0.2 && break; sleep 0.1; done
grep -v '^;' "$work/site.txt" > "$work/run/app/app.ini"

export QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work/config"
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
(cd "$work/run" && exec ./quillon --city xm@厦门 --city bj@北京 --keyword 火锅) > "$work/out.txt" 2> "$work/err.txt" &
app_pid=$!

csv="$work/samples.csv"
echo "seconds,program_threads,program_rss_kib,tree_threads,tree_rss_kib" > "$csv"
start=$(date +%s)
while [ $(( $(date +%s) - start )) -lt "$SECONDS_RUN" ] && kill -0 "$app_pid" 2>/dev/null; do
  ps -e -o pid=,ppid=,rss=,nlwp= | awk -v root="$app_pid" -v t="$(( $(date +%s) - start ))" '
    { pid[NR] = $1; parent[$1] = $2; rss[$1] = $3; thr[$1] = $4 }
    END {
      inTree[root] = 1
      do { changed = 0
        for (i in pid) { p = pid[i]; if (!(p in inTree) && (parent[p] in inTree)) { inTree[p] = 1; changed = 1 } }
      } while (changed)
      for (p in inTree) if (p in rss) { r += rss[p]; n += thr[p] }
      if (root in rss) printf "%d,%d,%d,%d,%d\n", t, thr[root], rss[root], n, r
    }' >> "$csv"
  sleep 1
done
kill -INT "$app_pid" 2>/dev/null || true
for _ in $(seq 60); do kill -0 "$app_pid" 2>/dev/null || break; sleep 1; done
wait "$app_pid" 2>/dev/null || true
app_pid=
rows=$(grep -o 'total=[0-9]*' "$work/out.txt" | tail -1 | cut -d= -f2 || true)
python3 - "$csv" "${rows:-0}" "$SITE_ARGS" <<'PY'
import csv, statistics, sys
rows = list(csv.DictReader(open(sys.argv[1])))
def col(name): return [int(r[name]) for r in rows]
print(f"site: {sys.argv[3]}; {len(rows)} samples, rows stored {sys.argv[2]}")
for name, unit in (("program_threads", ""), ("program_rss_kib", " KiB"), ("tree_threads", ""), ("tree_rss_kib", " KiB")):
    v = col(name)
    print(f"  {name}: max {max(v)}{unit}, median {statistics.median(v):.0f}{unit}")
PY
echo "samples and logs: $work"
