#!/usr/bin/env bash
# Runs a Windows console program under Wine in a private prefix, with no
# display: no window can open, nothing waits for a click.
#   run_wine.sh prepare PREFIX              create the prefix (timed)
#   run_wine.sh run PREFIX x86|x64 PROGRAM  run PROGRAM from another directory
#   run_wine.sh stop PREFIX                 end the prefix's wineserver
set -euo pipefail
action=$1
export WINEPREFIX=$2
export WINEDEBUG=-all
# No Mono or Gecko installer dialogs during wineboot.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

case $action in
prepare)
    if [ -f "$WINEPREFIX/system.reg" ]; then
        echo "Wine prefix $WINEPREFIX already exists"
        exit 0
    fi
    mkdir -p "$(dirname "$WINEPREFIX")"
    start=$(date +%s%N)
    wineboot --init
    # The registry reaches the disk when the prefix's wineserver ends.
    wineserver --wait
    end=$(date +%s%N)
    [ -f "$WINEPREFIX/system.reg" ] || { echo "wineboot made no prefix at $WINEPREFIX"; exit 1; }
    ms=$(( (end - start) / 1000000 ))
    printf 'wineboot --init (and its wineserver ending) took %d.%03d s\n' $((ms / 1000)) $((ms % 1000))
    ;;
run)
    bits=$3
    program=$4
    # Debian's wine wrapper runs 32-bit programs only through wine32 (i386).
    if [ "$bits" = x86 ] && [ -x /usr/lib/wine/wine64 ] && [ ! -x /usr/lib/wine/wine ]; then
        echo "No 32-bit Wine loader (/usr/lib/wine/wine from wine32:i386, which needs i386 multiarch): not run"
        exit 77
    fi
    # Elsewhere than the program's folder, so only the search of the
    # program's own directory can find Tindral.dll.
    cd "$WINEPREFIX"
    wine "$program"
    ;;
stop)
    wineserver -k 2>/dev/null || true
    # The server keeps its socket and lock in server-DEV-INODE (of the
    # prefix), in a folder $TMPDIR/wine-XXXXXX (Debian's; upstream's is
    # /tmp/.wine-UID), and leaves them behind when it is ended. This
    # prefix's go once its server has ended, and their folder if empty.
    wineserver -w 2>/dev/null || true
    if [ -d "$WINEPREFIX" ]; then
        read -r dev inode < <(stat -c '%d %i' "$WINEPREFIX")
        server=$(printf 'server-%x-%x' "$dev" "$inode")
        for dir in "${TMPDIR:-/tmp}"/wine-?????? "/tmp/.wine-$(id -u)"; do
            [ -d "$dir/$server" ] && [ -O "$dir" ] || continue
            rm -rf "${dir:?}/$server"
            rmdir "$dir" 2>/dev/null || true
        done
    fi
    ;;
*)
    echo "usage: $0 prepare|run|stop PREFIX ..." >&2
    exit 2
    ;;
esac
