#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz and runs each one for
# a short while; fails when a target finds a crash or a broken invariant.
#
#   scripts/fuzz.sh                 each target: 20 s or 200000 inputs, whichever first
#   scripts/fuzz.sh --long          each target: 10 minutes, no input limit
#   scripts/fuzz.sh --time S --runs N [--build-only] [target ...]
#   scripts/fuzz.sh --results FILE  also append "PASS target" or "FAIL target"
#                                   to FILE for each target run
#
# Found inputs go to build/fuzz/artifacts/<target>/; the growing corpus is
# kept in build/fuzz/corpus/<target>/ between runs. Replay one input with
# build/fuzz/bin/<target> <file>. The targets are those of fuzz/CMakeLists.txt.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/fuzz

# Run options of some targets, by name; every name must be a fuzz target.
declare -A target_options=(
    # The window keeps caches that grow during an input; per-input leak
    # scans of the whole Qt heap would slow the run tenfold.
    # Scripts of a few dozen operations; long chunks come from a marker.
    [fuzz_receive]="-detect_leaks=0 -max_len=512"
    # Long texts too.
    [fuzz_field_rule]="-max_len=16384"
    [fuzz_leading_number]="-max_len=16384"
    # Long enough for a few replies cut at 256 bytes.
    [fuzz_reply_check]="-max_len=4096"
)

time_s=20
runs=200000
build_only=0
results=
targets=()
while [ $# -gt 0 ]; do
    case "$1" in
        --long) time_s=600; runs=-1 ;;
        --time) time_s=$2; shift ;;
        --runs) runs=$2; shift ;;
        --build-only) build_only=1 ;;
        --results) results=$2; shift ;;
        -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
        -*) echo "fuzz.sh: unknown argument: $1" >&2; exit 2 ;;
        *) targets+=("$1") ;;
    esac
    shift
done

# The preset "fuzz" of CMakePresets.json: clang, Ninja, build/fuzz.
(cd "$root" && cmake --preset fuzz >/dev/null)
mapfile -t all_targets < "$build/fuzz-targets.txt"
if [ ${#all_targets[@]} -eq 0 ]; then
    echo "fuzz.sh: no fuzz targets in $build/fuzz-targets.txt" >&2
    exit 1
fi
is_target() {
    local t
    for t in "${all_targets[@]}"; do [ "$t" = "$1" ] && return 0; done
    return 1
}
for t in "${!target_options[@]}"; do
    is_target "$t" || { echo "fuzz.sh: options given for $t, which is not a fuzz target" >&2; exit 1; }
done
for t in "${targets[@]}"; do
    is_target "$t" || { echo "fuzz.sh: unknown target: $t (targets: ${all_targets[*]})" >&2; exit 2; }
done
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")

(cd "$root" && cmake --build --preset fuzz --target "${targets[@]}")
[ "$build_only" -eq 0 ] || exit 0

export QT_QPA_PLATFORM=offscreen
export LSAN_OPTIONS=suppressions=$root/fuzz/lsan.supp
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

failed=()
for t in "${targets[@]}"; do
    corpus=$build/corpus/$t
    artifacts=$build/artifacts/$t
    log=$build/logs/$t.log
    mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
    seeds=()
    [ -d "$root/fuzz/corpus/$t" ] && seeds=("$root/fuzz/corpus/$t")

    read -r -a extra <<< "${target_options[$t]:-}"

    echo "== $t: ${time_s} s, runs ${runs}"
    rc=0
    "$build/bin/$t" -max_total_time="$time_s" -runs="$runs" -print_final_stats=1 \
        -artifact_prefix="$artifacts/" "${extra[@]}" "$corpus" "${seeds[@]}" >"$log" 2>&1 || rc=$?
    executed=$(awk '/stat::number_of_executed_units:/ { print $2 }' "$log")
    rate=$(awk '/stat::average_exec_per_sec:/ { print $2 }' "$log")
    per_s=""
    [ "${rate:-0}" -gt 0 ] && per_s=" (${rate} per s)"
    echo "   inputs executed: ${executed:-0}${per_s}, corpus $(ls "$corpus" | wc -l) files, exit $rc"
    if [ "$rc" -ne 0 ]; then
        failed+=("$t")
        grep -E "ERROR|check failed|SUMMARY|gave up|Test unit written" "$log" | head -20 || true
        echo "   log: $log"
        [ -z "$results" ] || echo "FAIL $t" >> "$results"
    else
        [ -z "$results" ] || echo "PASS $t" >> "$results"
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz.sh: failures in: ${failed[*]}" >&2
    exit 1
fi
echo "fuzz.sh: no failures"
