#!/usr/bin/env bash
# Runs the fault tests of a build tree as the unprivileged user nobody.
# Called by test.sh when it runs as root; usage: faults-as-user.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/default}")
bin="$build/bin/faults_tests"
as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)

if ! "${as_nobody[@]}" true 2>/dev/null; then
    echo "faults-as-user: cannot run a program as the user nobody (setpriv failed)" >&2
    exit 1
fi
# The tree is the user's to read; a umask of 077 would keep nobody out.
chmod -R go+rX "$build/bin"
dir=$(dirname "$bin")
while [ "$dir" != / ]; do
    if ! "${as_nobody[@]}" test -x "$dir"; then
        echo "faults-as-user: the user nobody cannot enter $dir; clone and build where other users can read" >&2
        exit 1
    fi
    dir=$(dirname "$dir")
done

# A test process that ended by a signal (the root run has some on purpose)
# leaves its pseudo-terminal's lock file behind. Root may remove it, as the
# port library itself would; nobody may not, and a reused pty number would
# then be refused. Only locks of pseudo-terminals whose holder is gone go.
for lock in /run/lock/LCK..pts_* /var/lock/LCK..pts_*; do
    [ -f "$lock" ] || continue
    pid=$(head -n 1 "$lock" | tr -dc '0-9')
    if [ -z "$pid" ] || ! kill -0 "$pid" 2>/dev/null; then
        rm -f "$lock"
    fi
done

echo "Fault tests as the user nobody"
work=$(mktemp -d)
chmod 1777 "$work"
trap 'rm -rf "$work"' EXIT
(cd "$work" && env -i PATH="$PATH" HOME="$work" TMPDIR="$work" LANG="${LANG:-C.UTF-8}" \
    QT_QPA_PLATFORM=offscreen "${as_nobody[@]}" -- "$bin")
