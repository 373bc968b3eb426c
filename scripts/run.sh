#!/usr/bin/env bash
# Builds Kelmora and starts it. With KELMORA_COM1 unset it runs against the
# demo instrument kelmora-sim; with KELMORA_COM1=/dev/ttyUSB0 (or any serial
# device) it runs alone on that device.
set -euo pipefail
cd "$(dirname "$0")/.."

# Before anything is installed or built: without a display there is nothing to run.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found: start this from a desktop session (or set DISPLAY)." >&2
    exit 1
fi

bash scripts/packages.sh
cmake --preset default >/dev/null
BIN=build/default/bin

if [ -n "${KELMORA_COM1:-}" ]; then
    cmake --build --preset default --target Kelmora Tindral
    exec "$BIN/Kelmora"
fi

cmake --build --preset default --target Kelmora Tindral kelmora-sim
source scripts/sim.sh
start_sim "$BIN"
echo "Demo instrument on $sim_device (unit 3). Click 开启串口, then 发送."
KELMORA_COM1="$sim_device" "$BIN/Kelmora"
