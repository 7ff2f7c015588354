#!/usr/bin/env bash
# Installs the Debian packages the build needs; only what is missing, so it is cheap to run every time.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config ccache mold
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev nettle-dev libicu-dev libsqlite3-dev
  clang libclang-rt-14-dev
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev libzip-dev libspdlog-dev libxlsxwriter-dev
  libzint-dev libfreexl-dev nlohmann-json3-dev qt6-webengine-dev qt6-pdf-dev xvfb xauth poppler-utils fonts-liberation2
  libqpdf-dev unrtf
  # tests only: writes the old-format (.xls) spreadsheet fixtures of the routing import
  python3-xlwt
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
