#!/usr/bin/env bash
# Builds Kelmora and runs every test: the normal build, a short fuzzing run,
# the whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer,
# then Tindral.dll cross-built for Windows, its PE tables read back and the
# 64-bit DLL run under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/packages.sh
jobs=$(nproc)

cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"

# Root passes every permission check and ignores exclusive opens, so as root
# the fault tests also run once as an unprivileged user.
if [ "$(id -u)" -eq 0 ]; then
    bash scripts/faults-as-user.sh build/default
fi

bash scripts/fuzz.sh

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
ctest --preset windows -j "$jobs"
