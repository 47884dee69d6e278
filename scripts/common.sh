# Shared by run.sh and test.sh: installs what is missing and builds.
set -euo pipefail

QU_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
QU_BUILD=${QUILLON_BUILD_DIR:-$QU_ROOT/build}

QU_PACKAGES=(
  build-essential cmake pkg-config git
  qt6-base-dev qt6-webengine-dev libqt6webenginecore6-bin qt6-declarative-dev libgl-dev
  libcurl4-openssl-dev libsqlite3-dev libpcre2-dev libxlsxwriter-dev libpq-dev postgresql
  libgtest-dev libgmock-dev libcpp-httplib-dev libssl-dev
  libjs-jquery fonts-wqy-microhei qt6-translations-l10n xvfb xauth
  python3 python3-openpyxl python3-vobject
)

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
