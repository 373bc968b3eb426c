#!/usr/bin/env bash
# Builds Kelmora and starts it. With KELMORA_COM1 unset it runs against the
# demo instrument kelmora-sim; with KELMORA_COM1=/dev/ttyUSB0 (or any serial
# device) it runs alone on that device. Installs only what building and
# running need, and builds only what it runs (preset release).
set -euo pipefail
cd "$(dirname "$0")/.."

# Before anything is installed or built: without a display there is nothing to run.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found: start this from a desktop session (or set DISPLAY)." >&2
    exit 1
fi

bash scripts/packages.sh --run
cmake --preset release >/dev/null
BIN=build/release/bin

if [ -n "${KELMORA_COM1:-}" ]; then
    cmake --build --preset release -j "$(nproc)" --target Kelmora Tindral
    exec "$BIN/Kelmora"
fi

cmake --build --preset release -j "$(nproc)" --target Kelmora Tindral kelmora-sim
source scripts/sim.sh
run_on_sim "$BIN"
