#!/usr/bin/env bash
# Builds Kelmora and runs every test: the normal build, a short fuzzing run,
# the whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer,
# then Tindral.dll cross-built for Windows, its PE tables read back and the
# 64-bit DLL run under Wine. As root, the fault tests also run once as the
# user nobody.
#
# Every run goes on after another failed; the last line sums them up as
# "N passed, N failed, N skipped", with the failures and the skipped tests
# and their reasons listed above it. The exit status is 0 only when nothing
# failed.
#
#   test.sh               installs the packages the tests need if some are
#                         missing (scripts/packages.sh, with sudo unless root)
#   test.sh --no-install  installs nothing and names what is missing: the
#                         tests that need it fail or are skipped with a reason
set -euo pipefail
cd "$(dirname "$0")/.."

install=1
case "${1:-}" in
    "") ;;
    --no-install) install=0 ;;
    *) echo "usage: test.sh [--no-install]" >&2; exit 2 ;;
esac
if [ "$install" -eq 1 ]; then
    bash scripts/packages.sh
else
    bash scripts/packages.sh --check || true
fi
jobs=$(nproc)

# The tools' temporary files (lintian's lab, Qt's runtime folder, the
# tests' own folders) go to a folder of ours, removed at the end. Others
# may enter it: the fault tests as nobody run from copies made there.
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kelmora-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
chmod 755 "$tmp"
export TMPDIR=$tmp
# Qt's runtime folder too, which it would otherwise make as /tmp/runtime-$USER.
export XDG_RUNTIME_DIR=$tmp/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
results=$tmp/results
mkdir "$results"

passed=0
failed=0
skipped=0
notes=()

# count_results RUN: adds up lines "pass|fail|skip<TAB>name<TAB>reason".
count_results() {
    local run=$1 kind name reason
    while IFS=$'\t' read -r kind name reason; do
        case $kind in
            pass) passed=$((passed + 1)) ;;
            fail) failed=$((failed + 1)); notes+=("failed  $run: $name") ;;
            skip) skipped=$((skipped + 1)); notes+=("skipped $run: $name: $reason") ;;
        esac
    done
}

# tally RUN REPORT: adds up a CTest JUnit or GoogleTest XML report, read by
# bin/kelmora_tally of the default build (tests/support/Tally.cpp).
tally=build/default/bin/kelmora_tally
tally() {
    local out
    if [ ! -x "$tally" ] || ! out=$("$tally" "$2"); then
        step "$1" false "(its report $2 could not be read)"
        return
    fi
    count_results "$1" <<<"$out"
}

# step RUN COMMAND...: a step that is not a test run of its own (a build);
# its failure counts as one failure.
step() {
    local run=$1
    shift
    if ! "$@"; then
        failed=$((failed + 1))
        notes+=("failed  $run: $*")
        return 1
    fi
}

# run_preset PRESET: configures, builds and tests one preset.
run_preset() {
    local preset=$1
    step "$preset" cmake --preset "$preset" >/dev/null || return 0
    step "$preset" cmake --build --preset "$preset" -j "$jobs" || return 0
    ctest --preset "$preset" -j "$jobs" --output-junit "$results/$preset.xml" || true
    if [ -f "$results/$preset.xml" ]; then
        tally "$preset" "$results/$preset.xml"
    else
        step "$preset" false "(ctest wrote no report)"
    fi
}

# The tally first, so that a broken build still gets its runs counted.
cmake --preset default >/dev/null && cmake --build --preset default -j "$jobs" --target kelmora_tally >/dev/null || true
run_preset default

# Root passes every permission check and ignores exclusive opens, so as root
# the fault tests also run once as an unprivileged user.
if [ "$(id -u)" -eq 0 ] && [ -f build/default/bin/faults_tests.files ]; then
    bash scripts/faults-as-user.sh build/default "$results/faults-as-user.xml" || true
    if [ -f "$results/faults-as-user.xml" ]; then
        tally faults-as-user "$results/faults-as-user.xml"
    else
        step faults-as-user false "(the fault tests as nobody wrote no report)"
    fi
fi

: > "$results/fuzz.txt"
bash scripts/fuzz.sh --results "$results/fuzz.txt" || true
if [ -s "$results/fuzz.txt" ]; then
    while read -r verdict target; do
        if [ "$verdict" = PASS ]; then
            passed=$((passed + 1))
        else
            failed=$((failed + 1))
            notes+=("failed  fuzz: $target")
        fi
    done < "$results/fuzz.txt"
else
    step fuzz false "(scripts/fuzz.sh ran no target)"
fi

run_preset asan
run_preset windows

echo
echo "== Summary (default, faults-as-user, fuzz, asan, windows)"
[ "$(id -u)" -eq 0 ] || echo "not root: the fault tests ran as $(id -un) with the rest, not again as nobody"
for note in "${notes[@]}"; do
    echo "$note"
done
echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
