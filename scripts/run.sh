#!/usr/bin/env bash
# Installs what is missing, builds, lays out the run folder and starts the program
# from it. Arguments are passed to the program (see `--help` for the batch mode).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

qu_install_missing "${QU_PACKAGES[@]}"
qu_build -DQUILLON_BUILD_TESTS=OFF

RUN_DIR="$QU_BUILD/run"
cd "$RUN_DIR"

batch=0
for a in "$@"; do
  case "$a" in --city*|--keyword*|--export*|--help|-h) batch=1 ;; esac
done
if [ $batch -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: the program needs a graphical session." >&2
  echo "Without one, run it under a virtual display:  xvfb-run -a $0" >&2
  exit 1
fi
exec ./quillon "$@"
