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
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/packages.sh
jobs=$(nproc)

# The tools' temporary files (lintian's lab, Qt's runtime folder, the
# tests' own folders) go to a folder of ours, removed at the end. Others
# may enter it: the fault tests as nobody run from copies made there.
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kelmora-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
chmod 755 "$tmp"
export TMPDIR=$tmp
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

# tally_ctest RUN JUNIT: adds up CTest's JUnit report; a skipped test's
# reason is the line its output gives for it (a script's "SKIPPED: ...", a
# check's "...: not run", the line after GoogleTest's "Skipped").
tally_ctest() {
    count_results "$1" < <(awk '
        function unescape(s) {
            gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s)
            gsub(/&apos;/, "'\''", s); gsub(/&amp;/, "\\&", s)
            return s
        }
        function attr(line, key,   m) {
            if (match(line, " " key "=\"[^\"]*\"")) {
                m = substr(line, RSTART + length(key) + 3, RLENGTH - length(key) - 4)
                return unescape(m)
            }
            return ""
        }
        function keep(line) {
            line = unescape(line)
            if (after_skipped && reason == "" && line != "") reason = line
            after_skipped = line ~ /: Skipped$/
            if (reason == "" && line ~ /^SKIPPED: /) reason = substr(line, 10)
            if (reason == "" && line ~ /: not run$/) reason = line
        }
        /<testcase / {
            name = attr($0, "name"); status = attr($0, "status")
            reason = ""; message = ""; after_skipped = 0; out = 0
        }
        /<skipped / { message = attr($0, "message") }
        /<system-out>/ {
            out = 1; line = $0; sub(/.*<system-out>/, "", line)
            if (line !~ /<\/system-out>/) { keep(line); next }
        }
        /<\/system-out>/ { line = $0; sub(/<\/system-out>.*/, "", line); sub(/.*<system-out>/, "", line); keep(line); out = 0; next }
        out { keep($0); next }
        /<\/testcase>/ {
            if (status == "run") print "pass\t" name "\t"
            else if (status == "fail") print "fail\t" name "\t"
            else if (status == "disabled") print "skip\t" name "\tdisabled"
            else print "skip\t" name "\t" (reason != "" ? reason : (message != "" ? message : "no reason given"))
        }' "$2")
}

# tally_gtest RUN XML: the same for GoogleTest's own XML report.
tally_gtest() {
    count_results "$1" < <(awk '
        function attr(line, key,   m) {
            if (!match(line, " " key "=\"[^\"]*\"")) return ""
            m = substr(line, RSTART + length(key) + 3, RLENGTH - length(key) - 4)
            gsub(/&#x0A;/, " ", m); gsub(/&lt;/, "<", m); gsub(/&gt;/, ">", m)
            gsub(/&quot;/, "\"", m); gsub(/&amp;/, "\\&", m)
            return m
        }
        function emit() {
            if (failure) print "fail\t" name "\t"
            else if (result == "skipped") print "skip\t" name "\t" (message != "" ? message : "no reason given")
            else if (result == "suppressed") print "skip\t" name "\tdisabled"
            else print "pass\t" name "\t"
            open_case = 0
        }
        /<testcase / {
            name = attr($0, "classname") "." attr($0, "name"); result = attr($0, "result")
            failure = 0; message = ""; open_case = 1
            if ($0 ~ /\/>[ \t]*$/) emit()
            next
        }
        open_case && /<failure/ { failure = 1 }
        open_case && /<skipped/ { message = attr($0, "message") }
        open_case && /<\/testcase>/ { emit() }' "$2")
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
        tally_ctest "$preset" "$results/$preset.xml"
    else
        step "$preset" false "(ctest wrote no report)"
    fi
}

run_preset default

# Root passes every permission check and ignores exclusive opens, so as root
# the fault tests also run once as an unprivileged user.
if [ "$(id -u)" -eq 0 ] && [ -f build/default/bin/faults_tests.files ]; then
    bash scripts/faults-as-user.sh build/default "$results/faults-as-user.xml" || true
    if [ -f "$results/faults-as-user.xml" ]; then
        tally_gtest faults-as-user "$results/faults-as-user.xml"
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
