#!/usr/bin/env bash
# Makes the .deb from the build tree and checks it as Debian's tools do:
# lintian reports no error and no warning, and with --pedantic
# --display-info no hardening tag (Debian's hardening flags reached the
# programs and the library), the control fields name the
# CJK fonts and Qt's translations, libTindral.so sits in its private
# directory where the program's RUNPATH leads, and the manual pages format
# without a warning.
#
#   lint_package.sh BUILD_DIR
set -euo pipefail

build=$(cd "$1" && pwd)
command -v lintian >/dev/null || { echo "FAILED: lintian is not installed (scripts/packages.sh installs it)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# lintian unpacks into TMPDIR and leaves its lab there.
export TMPDIR=$work

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log"; echo "FAILED: cpack"; exit 1; }
debs=("$work"/deb/kelmora_*.deb)
deb=${debs[0]}
[ -f "$deb" ] || { echo "FAILED: cpack made no kelmora_*.deb"; exit 1; }
dpkg-deb -x "$deb" "$work/tree"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)

status=0
check() {   # check WHAT COMMAND...
    local what=$1; shift
    if "$@"; then echo "ok     $what"; else echo "FAILED $what"; status=1; fi
}
has_field() { [[ "$(dpkg-deb -f "$deb" "$1")" == *"$2"* ]]; }
has_file() { [ -f "$work/tree/$1" ]; }
gzip_max() {   # compressed with -9 and without name or time stamp
    [ "$(od -A n -t u1 -j 4 -N 5 "$work/tree/$1" | tr -s ' ')" = " 0 0 0 0 2" ]
}
runpath_reaches() {
    local runpath dir
    runpath=$(LC_ALL=C readelf -d "$work/tree/usr/bin/Kelmora" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
    dir=${runpath//\$ORIGIN/$work/tree/usr/bin}
    [[ "$runpath" == \$ORIGIN/* ]] && [ -f "$dir/libTindral.so" ]
}
man_clean() {
    local out
    out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$work/tree/$1" 2>&1 >/dev/null)
    [ -z "$out" ] || { echo "$out"; return 1; }
}

echo "== lintian"
lint=$(lintian --pedantic --display-info --show-overrides --fail-on none "$deb" 2>&1 \
    | grep -v '^running with root privileges' || true)
[ -z "$lint" ] || echo "$lint"
check "lintian reports no error and no warning" bash -c '! grep -qE "^[EW]: " <<<"$1"' _ "$lint"
check "lintian names no hardening tag" bash -c '! grep -qE "^[EWIPX]: .*hardening-" <<<"$1"' _ "$lint"
check "lintian needs no override" bash -c '! grep -qE "^O: " <<<"$1"' _ "$lint"
# Whether Kelmora itself has a call fortify can check changes with its code;
# kelmora-sim, built with the same flags, does, and shows they reached it.
# grep reads to the end (no -q): quitting early would end nm with SIGPIPE,
# which pipefail counts as a failure.
calls_fortified() { LC_ALL=C nm -D --undefined-only "$work/tree/$1" | grep '__[a-z_]*_chk@' >/dev/null; }
check "usr/bin/kelmora-sim calls glibc's fortified functions" calls_fortified usr/bin/kelmora-sim

echo "== contents"
check "Depends on a font with Chinese glyphs" has_field Depends "fonts-noto-cjk | fonts-wqy-microhei"
check "Recommends Qt's translations" has_field Recommends "qt6-translations-l10n"
check "Maintainer with an address" bash -c '[[ "$(dpkg-deb -f "$1" Maintainer)" == *"<"*"@"*">" ]]' _ "$deb"
check "no maintainer script (nothing for ldconfig to do)" \
    bash -c '! dpkg-deb --ctrl-tarfile "$1" | tar t | grep -E "post(inst|rm)|triggers" >/dev/null' _ "$deb"
check "libTindral.so in usr/lib/$multiarch/kelmora" has_file "usr/lib/$multiarch/kelmora/libTindral.so"
check "nothing in the linker's public directories" \
    bash -c '! ls "$1"/usr/lib/*.so* "$1"/usr/lib/'"$multiarch"'/*.so* 2>/dev/null | grep . >/dev/null' _ "$work/tree"
check "the program's RUNPATH, from \$ORIGIN, reaches libTindral.so" runpath_reaches
for f in usr/share/doc/kelmora/copyright usr/share/doc/kelmora/changelog.gz \
         usr/share/man/man1/Kelmora.1.gz usr/share/man/man1/kelmora-sim.1.gz; do
    check "$f" has_file "$f"
done
for f in usr/share/doc/kelmora/changelog.gz usr/share/man/man1/Kelmora.1.gz usr/share/man/man1/kelmora-sim.1.gz; do
    check "$f compressed with gzip -n -9" gzip_max "$f"
    [[ $f == *.1.gz ]] && check "$f formats without a warning" man_clean "$f"
done
changelog_names_version() {
    [[ "$(gzip -dc "$work/tree/usr/share/doc/kelmora/changelog.gz" | head -n 1)" == "kelmora ($(dpkg-deb -f "$deb" Version)) "* ]]
}
check "the changelog's latest entry is this version" changelog_names_version
check "copyright file is machine-readable" \
    bash -c 'head -n 1 "$1" | grep "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" >/dev/null' _ \
    "$work/tree/usr/share/doc/kelmora/copyright"
exit "$status"
