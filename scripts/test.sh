#!/usr/bin/env bash
# Installs what is missing, builds and runs every test headless (offscreen, loopback only).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

qu_install_missing "${QU_PACKAGES[@]}" "${QU_FUZZ_PACKAGES[@]}"
qu_build -DQUILLON_BUILD_TESTS=ON

export QT_QPA_PLATFORM=offscreen
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -w "${XDG_RUNTIME_DIR:-/nonexistent}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d /tmp/quillon-xdg-XXXXXX)
  chmod 700 "$XDG_RUNTIME_DIR"
  export XDG_RUNTIME_DIR
fi
# The detail-fetch tests once more under ThreadSanitizer (worker threads, the shared
# cookie and the main-thread hand-over): core libraries only, in their own build folder.
QU_TSAN_BUILD=${QUILLON_TSAN_BUILD_DIR:-$QU_ROOT/build-tsan}
cmake -S "$QU_ROOT" -B "$QU_TSAN_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLON_BUILD_TESTS=ON -DQUILLON_BUILD_GUI=OFF -DQUILLON_TSAN=ON
cmake --build "$QU_TSAN_BUILD" --target test_fetch -j"$(nproc 2>/dev/null || echo 2)"
TSAN_OPTIONS="halt_on_error=1 suppressions=$QU_ROOT/tests/tsan.supp" "$QU_TSAN_BUILD/tests/fetch/test_fetch"

# The core tests once more under AddressSanitizer + UndefinedBehaviorSanitizer (clang,
# the first report fails the test), then every fuzz target for about 20 s
# (scripts/fuzz.sh runs them longer).
qu_build_fuzz
(cd "$QU_FUZZ_BUILD" && ctest --output-on-failure -j2)
mapfile -t QU_FUZZ_NAMES < <(qu_fuzz_targets)
qu_run_fuzzers "${QUILLON_FUZZ_SECONDS:-20}" "${QU_FUZZ_NAMES[@]}"

# Every test, one browser test at a time (ctest's summary closes the output).
cd "$QU_BUILD"
ctest --output-on-failure -j2 "$@"

