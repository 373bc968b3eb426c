#!/usr/bin/env bash
# Runs the fault tests of a build tree as the unprivileged user nobody.
# Called by test.sh when it runs as root; usage:
#   faults-as-user.sh BUILD_DIR [GTEST_XML]
# The tests and their helpers (bin/faults_tests.files) are copied into a
# fresh folder that nobody can reach, and run there: the build tree may be
# one nobody cannot enter (a clone in root's 0700 home), and its modes are
# never changed. With GTEST_XML, the results are also written there as
# GoogleTest's XML report.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/default}")
report=${2:-}
list=$build/bin/faults_tests.files
as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)

if ! "${as_nobody[@]}" true 2>/dev/null; then
    echo "faults-as-user: cannot run a program as the user nobody (setpriv failed)" >&2
    exit 1
fi
[ -f "$list" ] || { echo "faults-as-user: no $list; build the fault tests first" >&2; exit 1; }

# The machine's lock folders are left alone: a test that ends a port's
# holder with a signal it cannot catch removes that holder's lock itself.

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
mkdir -m 755 "$work/bin"
# The tests' own temporary files and their home, which nobody may write.
mkdir -m 1777 "$work/tmp"
while IFS= read -r file; do
    [ -n "$file" ] || continue
    install -m 755 "$build/bin/$file" "$work/bin/$file"
done < "$list"
dir=$work/bin
while [ "$dir" != / ]; do
    if ! "${as_nobody[@]}" test -x "$dir"; then
        echo "faults-as-user: the user nobody cannot enter $dir (TMPDIR=${TMPDIR:-/tmp}); set TMPDIR to a folder others may enter" >&2
        exit 1
    fi
    dir=$(dirname "$dir")
done

echo "Fault tests as the user nobody (from a copy in $work/bin)"
xml=()
[ -z "$report" ] || xml=(--gtest_output="xml:$work/tmp/report.xml")
rc=0
(cd "$work/tmp" && env -i PATH="$PATH" HOME="$work/tmp" TMPDIR="$work/tmp" LANG="${LANG:-C.UTF-8}" \
    QT_QPA_PLATFORM=offscreen "${as_nobody[@]}" -- "$work/bin/faults_tests" "${xml[@]}") || rc=$?
if [ -n "$report" ]; then
    if [ -f "$work/tmp/report.xml" ]; then
        cp "$work/tmp/report.xml" "$report"
    else
        rm -f "$report"
    fi
fi
exit "$rc"
