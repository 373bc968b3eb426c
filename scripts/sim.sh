# Sourced by run.sh and screenshot.sh: start_sim BIN [option ...] starts the
# demo instrument BIN/kelmora-sim with the options, waits for the device it
# prints on its first line and sets sim_device. The simulator is stopped when
# the calling script exits. Fails when the simulator ends or prints nothing.
start_sim() {
    local bin=$1
    shift
    sim_out=$(mktemp)
    "$bin/kelmora-sim" "$@" >"$sim_out" &
    sim_pid=$!
    trap 'kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null; rm -f "$sim_out"' EXIT
    for _ in $(seq 100); do
        [ -s "$sim_out" ] && break
        kill -0 "$sim_pid" 2>/dev/null || { echo "kelmora-sim did not start" >&2; return 1; }
        sleep 0.05
    done
    sim_device=$(head -n1 "$sim_out")
    if [ -z "$sim_device" ]; then
        echo "kelmora-sim printed no device within 5 s" >&2
        return 1
    fi
}
