#!/usr/bin/env bash
# Installs the Debian packages Kelmora needs. Only missing packages are
# installed; nothing is done when all are present.
#
#   packages.sh          everything the tests need (scripts/test.sh)
#   packages.sh --run    only what building, packaging and running need
#                        (scripts/run.sh, the README's installing commands)
#   packages.sh --bench  the tests' packages and the benchmarks' own
#   packages.sh --check  installs nothing: names the tests' packages that
#                        are missing, and fails if there are any
set -euo pipefail

# Building Kelmora, kelmora-sim and libTindral.so, packaging them
# (dpkg-dev: dpkg-shlibdeps, and dpkg-buildflags for Debian's hardening
# flags; file: CPack finds the programs to hand to dpkg-shlibdeps with it)
# and showing the window's Chinese captions.
RUN_PACKAGES=(
    cmake make g++ pkg-config dpkg-dev file librsvg2-bin
    qt6-base-dev qt6-serialport-dev qt6-serialbus-dev libgl-dev libxkbcommon-dev libvulkan-dev
    fonts-noto-cjk
    qt6-translations-l10n
)
# The suite on top of that: test and peer libraries, the fuzzers' clang, a
# second CJK font, the real-display tier (xdotool types through the X
# server there), the package checks, the Windows cross-build and Wine; Qt's
# platform headers for the tests' input method.
TEST_PACKAGES=(
    ninja-build
    libgtest-dev libmodbus-dev qt6-base-private-dev
    clang libclang-rt-14-dev
    fonts-wqy-microhei
    xvfb xauth libx11-dev libxcb1-dev libxcb-damage0-dev weston qt6-wayland xdotool at-spi2-core dbus-daemon python3-gi
    desktop-file-utils binutils
    gcc-mingw-w64-i686 gcc-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
    wine wine64
    lintian man-db debootstrap
)
# The side-by-side benchmark's peer; not for the tests.
BENCH_PACKAGES=(cutecom)

check=0
case "${1:-}" in
    "") PACKAGES=("${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
    --check) PACKAGES=("${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}"); check=1 ;;
    --run) PACKAGES=("${RUN_PACKAGES[@]}") ;;
    --bench) PACKAGES=("${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${BENCH_PACKAGES[@]}") ;;
    *) echo "usage: packages.sh [--run | --bench | --check]" >&2; exit 2 ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
    if [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != "install ok installed" ]; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$check" -eq 1 ]; then
    echo "Not installed (scripts/packages.sh installs them): ${missing[*]}" >&2
    exit 1
fi

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
    SUDO=(sudo)
fi
echo "Installing: ${missing[*]}"
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
