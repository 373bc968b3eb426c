# Sourced by run.sh and screenshot.sh (and by the test of run.sh's ending).
#
#   start_sim BIN [option ...]   starts BIN/kelmora-sim with the options and
#                                sets sim_device to the device it prints on
#                                its first line; fails when it prints none.
#   run_on_sim BIN               run.sh's demo: Kelmora in the foreground with
#                                COM1 on the simulator.
#
# The simulator is stopped when the calling script exits, however it ends.
start_sim() {
    local bin=$1
    shift
    # Read through a pipe, not a file, so nothing is left to remove.
    coproc kelmora_sim { exec "$bin/kelmora-sim" "$@"; }
    sim_pid=$kelmora_sim_PID
    trap stop_sim EXIT
    local from_sim=${kelmora_sim[0]:-}
    sim_device=
    if [ -n "$from_sim" ]; then
        IFS= read -r -t 20 -u "$from_sim" sim_device || true
    fi
    if [ -z "$sim_device" ]; then
        echo "kelmora-sim printed no device" >&2
        return 1
    fi
}

# Never fails: under set -e a failing command would cut the trap short, and
# a Ctrl+C or a hang-up has often stopped the simulator already.
stop_sim() {
    [ -n "${sim_pid:-}" ] || return 0
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=
}

run_on_sim() {
    local bin=$1
    start_sim "$bin"
    echo "Demo instrument on $sim_device (unit 3). Click 开启串口, then 发送."
    KELMORA_COM1="$sim_device" "$bin/Kelmora"
}
