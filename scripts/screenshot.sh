#!/usr/bin/env bash
# Makes docs/screenshot.png: the real window under Xvfb after a read from
# the demo instrument.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/packages.sh
mkdir -p docs
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target kelmora-shot kelmora-sim
BIN=build/default/bin
source scripts/sim.sh
start_sim "$BIN"
KELMORA_COM1="$sim_device" QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1024x900x24" "$BIN/kelmora-shot" docs/screenshot.png
echo "wrote docs/screenshot.png"
