#!/usr/bin/env bash
# Builds the benchmarks and runs them one after the other (figures go to standard output).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
qu_install_missing "${QU_PACKAGES[@]}"
QU_BUILD=${QUILLON_BUILD_DIR:-$QU_ROOT/build-bench}
qu_build -DQUILLON_BUILD_TESTS=ON -DQUILLON_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release
export QT_QPA_PLATFORM=offscreen
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
for b in $(find "$QU_BUILD/bench" -maxdepth 2 -type f -name 'bench_*' -perm -u+x | sort); do
  echo "== $(basename "$b")"
  (cd "$(mktemp -d)" && "$b")
done
