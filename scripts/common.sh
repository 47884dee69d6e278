# Shared by run.sh and test.sh: installs what is missing and builds.
set -euo pipefail

QU_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
QU_BUILD=${QUILLON_BUILD_DIR:-$QU_ROOT/build}

QU_PACKAGES=(
  build-essential cmake pkg-config git
  qt6-base-dev qt6-webengine-dev libqt6webenginecore6-bin qt6-declarative-dev libgl-dev
  libcurl4-openssl-dev libsqlite3-dev libpcre2-dev zlib1g-dev libpq-dev postgresql
  libgtest-dev libgmock-dev libcpp-httplib-dev libssl-dev
  libjs-jquery fonts-wqy-microhei qt6-translations-l10n xvfb xauth
  python3 python3-openpyxl python3-vobject
)
# The sanitizer and fuzzing build (scripts/test.sh, scripts/fuzz.sh): clang 14 with its
# libFuzzer and sanitizer run-times, llvm-symbolizer for readable stacks.
QU_FUZZ_PACKAGES=(clang-14 libclang-rt-14-dev llvm-14)

qu_install_missing() {
  local missing=()
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      sudo=(sudo)
    else
      echo "Missing packages: ${missing[*]}" >&2
      echo "Run this command as root, or install them with: apt-get install ${missing[*]}" >&2
      exit 1
    fi
  fi
  if ! "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq ||
     ! "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
    echo "Could not install: ${missing[*]}. Install them with apt-get and run this command again." >&2
    exit 1
  fi
}

qu_build() {
  local jobs
  jobs=$(nproc 2>/dev/null || echo 2)
  cmake -S "$QU_ROOT" -B "$QU_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  cmake --build "$QU_BUILD" -j"$jobs"
}

# The core libraries and their tests under AddressSanitizer + UndefinedBehaviorSanitizer,
# with the libFuzzer targets (clang; no windows), in a build folder of their own.
QU_FUZZ_BUILD=${QUILLON_FUZZ_BUILD_DIR:-$QU_ROOT/build-fuzz}

qu_build_fuzz() {
  local jobs
  jobs=$(nproc 2>/dev/null || echo 2)
  cmake -S "$QU_ROOT" -B "$QU_FUZZ_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DQUILLON_BUILD_TESTS=ON -DQUILLON_BUILD_GUI=OFF -DQUILLON_FUZZ=ON "$@"
  cmake --build "$QU_FUZZ_BUILD" -j"$jobs"
}

# Sanitizer settings for every run in the fuzz build: the first report ends the process.
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-/usr/lib/llvm-14/bin/llvm-symbolizer}

# The names of the fuzz targets: one seed folder each under tests/fuzz/corpus.
qu_fuzz_targets() {
  local d
  for d in "$QU_ROOT"/tests/fuzz/corpus/*/; do
    basename "$d"
  done
}

# qu_run_fuzzers SECONDS NAME...: runs each fuzz target for SECONDS from its seeds and
# the corpus it grew in earlier runs (kept in the build folder, never in the source
# tree). A crash, a failed property, a hang (one input over 10 s), a leak or more than
# 2 GiB of memory fails the target and prints the reproducer's path. Prints the runs
# of every target; returns non-zero when a target failed.
qu_run_fuzzers() {
  local seconds=$1
  shift
  local failed=() name exe work log runs reproducer
  for name in "$@"; do
    exe="$QU_FUZZ_BUILD/tests/fuzz/fuzz_$name"
    work="$QU_FUZZ_BUILD/fuzz/$name"
    log="$work/last-run.log"
    mkdir -p "$work/corpus" "$work/findings"
    if timeout --kill-after=10 $((seconds + 120)) "$exe" -max_total_time="$seconds" -timeout=10 \
         -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/findings/" \
         "$work/corpus" "$QU_ROOT/tests/fuzz/corpus/$name" >"$log" 2>&1; then
      runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
      printf 'fuzz %-12s %10s runs in %s s, no finding\n' "$name" "${runs:-?}" "$seconds"
    else
      failed+=("$name")
      tail -n 80 "$log"
      reproducer=$(sed -n 's/.*Test unit written to //p' "$log" | tail -n 1)
      if [ -n "$reproducer" ]; then
        printf 'fuzz %-12s FAILED; reproducer: %s\n' "$name" "$reproducer"
        printf '  run it again: %s %s\n' "$exe" "$reproducer"
      else
        printf 'fuzz %-12s FAILED (no reproducer written; log: %s)\n' "$name" "$log"
      fi
    fi
  done
  if [ ${#failed[@]} -gt 0 ]; then
    echo "Fuzz targets with findings: ${failed[*]}" >&2
    return 1
  fi
}
