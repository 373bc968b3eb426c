#!/usr/bin/env bash
# Makes docs/screenshot.png: the real window under Xvfb after a read from
# the demo instrument.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/packages.sh
mkdir -p docs
cmake --preset default >/dev/null
cmake --build --preset default --target kelmora-shot kelmora-sim
BIN=build/default/bin
sim_out=$(mktemp)
"$BIN/kelmora-sim" --value 12.5 >"$sim_out" &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null; rm -f "$sim_out"' EXIT
for _ in $(seq 100); do [ -s "$sim_out" ] && break; sleep 0.05; done
KELMORA_COM1=$(head -n1 "$sim_out") QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1024x768x24" "$BIN/kelmora-shot" docs/screenshot.png
echo "wrote docs/screenshot.png"
