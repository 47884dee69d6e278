#!/usr/bin/env bash
# Rows per minute for the medium city of the local site (xm, 145 merchants) at the
# product's 1000 ms tick, through the batch mode. The ceiling is 5 fetches per tick,
# i.e. 300 rows per minute. Usage: bench/crawl/medium_city.sh [build-dir]
set -euo pipefail
BUILD=${1:-$(cd "$(dirname "$0")/../.." && pwd)/build}
work=$(mktemp -d /tmp/quillon-bench-XXXXXX)
trap 'kill $site_pid 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/run/app" "$work/run/libs"
cp "$BUILD/run/quillon" "$work/run/"
cp "$BUILD/run/libs/jqlite" "$work/run/libs/"
"$BUILD/tests/site/quillon-testsite" --port 0 > "$work/site.txt" &
site_pid=$!
for _ in $(seq 50); do grep -q '^\[SITE\]' "$work/site.txt" 2>/dev/null && break; sleep 0.1; done
sleep 0.3
grep -v '^;' "$work/site.txt" > "$work/run/app/app.ini"
export QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work/config"
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
start=$(date +%s.%N)
(cd "$work/run" && ./quillon --city xm@厦门 --keyword 火锅) > "$work/out.txt"
end=$(date +%s.%N)
rows=$(grep -o '本次采集 [0-9]*' "$work/out.txt" | grep -o '[0-9]*$')
awk -v r="$rows" -v s="$start" -v e="$end" 'BEGIN {
  d = e - s; printf "medium city: %d rows in %.1f s = %.0f rows/min (ceiling 300 rows/min at 5 fetches per 1000 ms tick)\n", r, d, r * 60 / d }'
