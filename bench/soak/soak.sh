#!/usr/bin/env bash
# Soak run (not part of CI or scripts/bench.sh): a long batch crawl of the local site with
# its everyday misbehaviour (--misbehave: 8% faulty detail answers, the error element
# after 40 searches per session, result pages 300 ms late) and detail fetches through
# proxies (three loopback forward proxies and a dead port, listed on the site's proxy
# page, which the program reads at every switch). The site is ten times its usual size
# and the cities come round again, so the crawl runs for the whole time.
#
# Every 10 s it samples the resident memory (RSS) and the thread count of the whole
# process tree (the program and its QtWebEngineProcess children) and the rows stored.
# At the end it interrupts the crawl (as Ctrl-C does), writes the samples as CSV and a
# plot (PNG, needs Debian's python3-matplotlib), and prints start and end RSS and how
# far memory moved after the warm-up (first 5 minutes; the goal is within 10%).
#
# Usage: bench/soak/soak.sh [minutes (30)] [png (docs/soak.png)] [build-dir (build)]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
MINUTES=${1:-30}
PNG=${2:-$ROOT/docs/soak.png}
BUILD=${3:-$ROOT/build}
WARMUP_S=${SOAK_WARMUP_S:-300}

work=$(mktemp -d /tmp/quillon-soak-XXXXXX)
site_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$site_pid" ] && kill "$site_pid" 2>/dev/null || true
}
trap cleanup EXIT

mkdir -p "$work/run/app" "$work/run/libs"
cp "$BUILD/run/quillon" "$work/run/"
cp "$BUILD/run/libs/jqlite" "$work/run/libs/"

# A port nothing listens on: bind, read the number, close.
dead_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
"$BUILD/tests/site/quillon-testsite" --port 0 --scale 10 --proxies 3 --dead-proxy "$dead_port" --misbehave \
  > "$work/site.txt" 2> "$work/site.err" &
site_pid=$!
for _ in $(seq 100); do grep -q '^proxyURL=' "$work/site.txt" 2>/dev/null && break; sleep 0.1; done
grep -v '^;' "$work/site.txt" > "$work/run/app/app.ini"
grep '^; proxy' "$work/site.txt" || true

export QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work/config"
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
cities=()
for _ in 1 2 3 4 5 6; do
  cities+=(--city bj@北京 --city xm@厦门 --city zhoushan@舟山 --city lijiang@丽江)
done
(cd "$work/run" && exec ./quillon "${cities[@]}" --keyword 火锅) > "$work/out.txt" 2> "$work/err.txt" &
app_pid=$!

csv="$work/soak.csv"
echo "seconds,tree_rss_kib,tree_threads,processes,program_rss_kib,program_threads,rows" > "$csv"
start=$(date +%s)
end=$((start + MINUTES * 60))
sample() {
  local now rows
  now=$(( $(date +%s) - start ))
  rows=$(grep -o 'total=[0-9]*' "$work/out.txt" 2>/dev/null | tail -1 | cut -d= -f2 || true)
  ps -e -o pid=,ppid=,rss=,nlwp= | awk -v root="$app_pid" -v t="$now" -v rows="${rows:-0}" '
    { pid[NR] = $1; parent[$1] = $2; rss[$1] = $3; thr[$1] = $4 }
    END {
      inTree[root] = 1
      # Parents come before children in ps order only by chance: repeat until stable.
      do { changed = 0
        for (i in pid) { p = pid[i]; if (!(p in inTree) && (parent[p] in inTree)) { inTree[p] = 1; changed = 1 } }
      } while (changed)
      for (p in inTree) if (p in rss) { r += rss[p]; n += thr[p]; c++ }
      if (c > 0) printf "%d,%d,%d,%d,%d,%d,%d\n", t, r, n, c, rss[root], thr[root], rows
    }' >> "$csv"
}
while [ "$(date +%s)" -lt "$end" ] && kill -0 "$app_pid" 2>/dev/null; do
  sample
  sleep 10
done
ran=$(( $(date +%s) - start ))
if kill -0 "$app_pid" 2>/dev/null; then
  kill -INT "$app_pid"
  for _ in $(seq 90); do kill -0 "$app_pid" 2>/dev/null || break; sleep 1; done
else
  echo "the crawl ended by itself after ${ran} s" >&2
fi
wait "$app_pid" 2>/dev/null || true
app_pid=

mkdir -p "$(dirname "$PNG")"
cp "$csv" "${PNG%.png}.csv"
"${PYTHON:-/usr/bin/python3}" "$ROOT/bench/soak/plot.py" "$csv" "$PNG" "$WARMUP_S"
tail -3 "$work/out.txt"
echo "samples and logs: $work"
trap - EXIT
kill "$site_pid" 2>/dev/null || true
wait "$site_pid" 2>/dev/null || true
grep '^; served' "$work/site.err" || true
