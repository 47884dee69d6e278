#!/usr/bin/env bash
# Main-thread stalls during a batch crawl with proxy switches in play (not part of CI or
# scripts/bench.sh). The local site serves detail pages through three loopback forward
# proxies and a dead port, listed on its proxy page (/proxies.txt), which answers only
# after PAGE_DELAY_MS (default 1500, a slow provider). Each visitor (the site's port, a
# proxy) gets the blocked page after 30 detail requests, for 20 s, 20% of detail answers
# misbehave, and the site shows its error element after 3 searches per session: the
# crawl switches the detail proxy (no success for 5 s, or 13 failures) and the
# browser's (recovery) again and again.
# The program runs with its event-loop latency probe (QUILLON_STALL_PROBE): a 10 ms
# timer on the main thread; a timeout that comes late is a stall of the event loop.
#
# Prints the probe's line (longest stall, stalls over 50 ms, the five longest with
# their time), the proxy list pages the site served (one per switch) and rows stored.
#
# Usage: bench/crawl/stalls.sh [seconds (120)] [program (build/run/quillon)]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
SECONDS_RUN=${1:-120}
PROGRAM=${2:-$ROOT/build/run/quillon}
SITE=${QUILLON_TESTSITE:-$ROOT/build/tests/site/quillon-testsite}
PAGE_DELAY_MS=${PAGE_DELAY_MS:-1500}

work=$(mktemp -d /tmp/quillon-stalls-XXXXXX)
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
dead_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
"$SITE" --port 0 --proxies 3 --dead-proxy "$dead_port" --proxy-page-delay "$PAGE_DELAY_MS" \
  --fault-share 20 --block-after 30:20 --error-after 3 > "$work/site.txt" 2> "$work/site.err" &
site_pid=$!
for _ in $(seq 100); do grep -q '^proxyURL=' "$work/site.txt" 2>/dev/null && break; sleep 0.1; done
grep -v '^;' "$work/site.txt" > "$work/run/app/app.ini"

export QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work/config" QUILLON_STALL_PROBE="$work/stalls.txt"
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
(cd "$work/run" && exec ./quillon --city bj@北京 --city xm@厦门 --keyword 火锅) > "$work/out.txt" 2> "$work/err.txt" &
app_pid=$!
start=$(date +%s)
while [ $(( $(date +%s) - start )) -lt "$SECONDS_RUN" ] && kill -0 "$app_pid" 2>/dev/null; do sleep 1; done
kill -INT "$app_pid" 2>/dev/null || true
for _ in $(seq 60); do kill -0 "$app_pid" 2>/dev/null || break; sleep 1; done
wait "$app_pid" 2>/dev/null || true
app_pid=
kill "$site_pid" 2>/dev/null || true
wait "$site_pid" 2>/dev/null || true
site_pid=
trap - EXIT
echo "probe: $(grep samples= "$work/stalls.txt" 2>/dev/null || echo "no line (the program did not end normally)")"
grep '^; served' "$work/site.err" || true
grep -o 'total=[0-9]*' "$work/out.txt" | tail -1 || true
echo "logs: $work"
