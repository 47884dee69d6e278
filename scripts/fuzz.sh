#!/usr/bin/env bash
# A longer fuzzing run: scripts/fuzz.sh SECONDS [TARGET...]
# Builds the fuzz targets (clang, in build-fuzz/) and spreads SECONDS over the named
# targets (default: all, one per folder of tests/fuzz/corpus), one after the other.
# Each keeps the corpus it grows in build-fuzz/fuzz/<target>/corpus for the next run;
# findings go to build-fuzz/fuzz/<target>/findings and are printed with their path.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]] || [ "$1" -lt 1 ]; then
  echo "usage: scripts/fuzz.sh SECONDS [TARGET...]   (targets: $(qu_fuzz_targets | tr '\n' ' '))" >&2
  exit 2
fi
total=$1
shift
if [ $# -gt 0 ]; then
  names=("$@")
else
  mapfile -t names < <(qu_fuzz_targets)
fi
each=$((total / ${#names[@]}))
[ "$each" -lt 1 ] && each=1

qu_install_missing "${QU_PACKAGES[@]}" "${QU_FUZZ_PACKAGES[@]}"
qu_build_fuzz
echo "Fuzzing ${#names[@]} target(s), ${each} s each"
qu_run_fuzzers "$each" "${names[@]}"
