#!/usr/bin/env bash
# Installs what is missing, builds and runs every test headless (offscreen, loopback only).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

qu_install_missing "${QU_PACKAGES[@]}"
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
cd "$QU_BUILD"
ctest --output-on-failure -j2 "$@"
