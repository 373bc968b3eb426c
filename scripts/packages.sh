#!/usr/bin/env bash
# Installs the Debian packages Kelmora needs to build, run and test.
# Only missing packages are installed; nothing is done when all are present.
# With --bench, also what the benchmarks alone need.
set -euo pipefail

PACKAGES=(
    cmake g++ ninja-build pkg-config
    qt6-base-dev qt6-serialport-dev qt6-serialbus-dev libgl-dev libxkbcommon-dev libvulkan-dev
    libgtest-dev libmodbus-dev
    clang libclang-rt-14-dev
    fonts-noto-cjk fonts-wqy-microhei
    xvfb xauth libx11-dev libxcb1-dev libxcb-damage0-dev
    qt6-translations-l10n
    desktop-file-utils dpkg-dev binutils
    gcc-mingw-w64-i686 gcc-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
    wine wine64
    lintian man-db debootstrap
)
# The side-by-side benchmark's peer and its key presses; not for the tests.
if [ "${1:-}" = "--bench" ]; then
    PACKAGES+=(cutecom xdotool)
fi

missing=()
for p in "${PACKAGES[@]}"; do
    if [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != "install ok installed" ]; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
    SUDO=(sudo)
fi
echo "Installing: ${missing[*]}"
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
