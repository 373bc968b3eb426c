#!/usr/bin/env bash
# Builds Kelmora and starts it. With KELMORA_COM1 unset it runs against the
# demo instrument kelmora-sim; with KELMORA_COM1=/dev/ttyUSB0 (or any serial
# device) it runs alone on that device.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/packages.sh
cmake --preset default >/dev/null
cmake --build --preset default --target Kelmora Tindral kelmora-sim

BIN=build/default/bin
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found: start this from a desktop session (or set DISPLAY)." >&2
    exit 1
fi

if [ -n "${KELMORA_COM1:-}" ]; then
    exec "$BIN/Kelmora"
fi

sim_out=$(mktemp)
"$BIN/kelmora-sim" >"$sim_out" &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null; rm -f "$sim_out"' EXIT
for _ in $(seq 100); do
    [ -s "$sim_out" ] && break
    kill -0 "$sim_pid" 2>/dev/null || { echo "kelmora-sim did not start" >&2; exit 1; }
    sleep 0.05
done
device=$(head -n1 "$sim_out")
echo "Demo instrument on $device (unit 3). Click 开启串口, then 发送."
KELMORA_COM1="$device" "$BIN/Kelmora"
