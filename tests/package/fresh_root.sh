#!/usr/bin/env bash
# Installs the package with apt into a fresh minimal Debian 12 root and runs
# the installed programs there, far from the build tree: kelmora-sim plays
# the instrument on a pseudo-terminal inside the root, and the operator
# driver (preloaded into Kelmora) opens the port, sends once and reports the
# converted reading and the library file that converted it.
#
#   fresh_root.sh BUILD_DIR DRIVER_FILE
#
# The Debian mirror is the one this machine's apt is configured with.
# Exit 77 (skipped) when there is no way to build the root here: not root
# and no sudo without a password, no debootstrap, or no reachable mirror.
set -euo pipefail

build=$(cd "$1" && pwd -P)
driver=$(realpath "$2")
[ -f "$driver" ] || { echo "FAILED: no operator driver at $2" >&2; exit 1; }
suite=bookworm
skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }
now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f s", b - a }'; }

# A user's PATH often lacks the sbin directories these live in.
tool() {
    command -v "$1" 2>/dev/null && return
    local d
    for d in /usr/sbin /sbin; do
        [ -x "$d/$1" ] && { echo "$d/$1"; return; }
    done
    return 1
}
command -v dpkg >/dev/null || skip "not a Debian system"
debootstrap=$(tool debootstrap) || skip "debootstrap is not installed (scripts/packages.sh installs it)"
chroot=$(tool chroot) || fail "no chroot command"
SUDO=()
if [ "$(id -u)" -ne 0 ]; then
    sudo -n true 2>/dev/null || skip "building a root needs root or sudo without a password"
    SUDO=(sudo -n)
fi
as_root() { "${SUDO[@]}" "$@"; }
arch=$(dpkg --print-architecture)

# Prints "URI SUITE COMPONENTS..." for every enabled deb source, from the
# one-line and the deb822 files alike.
apt_sources() {
    local f
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        awk '$1 == "deb" {
                 i = 2
                 if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
                 line = $i; for (j = i + 1; j <= NF; j++) line = line " " $j
                 print line
             }' "$f"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk 'function flush(  u, s, nu, ns, a, b) {
                 if (types ~ /(^| )deb( |$)/ && tolower(enabled) != "no") {
                     nu = split(uris, a, " "); ns = split(suites, b, " ")
                     for (u = 1; u <= nu; u++) for (s = 1; s <= ns; s++) print a[u], b[s], comps
                 }
                 types = uris = suites = comps = ""; enabled = "yes"; field = ""
             }
             BEGIN { enabled = "yes" }
             /^#/ { next }
             /^[ \t]*$/ { flush(); next }
             /^[ \t]/ { v = $0; sub(/^[ \t]+/, "", v); value[field] = value[field] " " v; set(field); next }
             {
                 field = tolower(substr($0, 1, index($0, ":") - 1))
                 v = substr($0, index($0, ":") + 1); sub(/^[ \t]+/, "", v); sub(/[ \t]+$/, "", v)
                 value[field] = v; set(field)
             }
             function set(name) {
                 if (name == "types") types = value[name]
                 else if (name == "uris") uris = value[name]
                 else if (name == "suites") suites = value[name]
                 else if (name == "components") comps = value[name]
                 else if (name == "enabled") enabled = value[name]
             }
             END { flush() }' "$f"
    done
}

sources=$(apt_sources | awk -v s="$suite" '$2 == s || $2 == s "-updates" || $2 == s "-security"')
mirror=$(awk -v s="$suite" '$2 == s && / main( |$)/ { print $1; exit }' <<<"$sources")
[ -n "$mirror" ] || skip "no Debian $suite source with main in /etc/apt"
mirror=${mirror%/}

# One run at a time per build tree; what a run killed outright (a CTest
# time-out) left behind is cleared first: its processes, mounts and files.
cache_dir=$build/package-cache
mkdir -p "$cache_dir"
exec 9>"$cache_dir/lock"
flock 9
release_root() {   # release_root ROOT: stops what runs in it and unmounts it
    as_root bash -c '
        for p in /proc/[0-9]*; do
            [ "$(readlink "$p/root" 2>/dev/null)" = "$1" ] && kill -9 "${p#/proc/}" 2>/dev/null
        done
        for m in "$1/dev/pts" "$1/proc"; do
            if mountpoint -q "$m" 2>/dev/null; then umount "$m" || umount -l "$m"; fi
        done
        true' _ "$1"
}
for stale in "$build"/fresh-root.*; do
    [ -d "$stale" ] || continue
    echo "clearing $stale, left by an earlier run"
    release_root "$stale/root"
    grep -qF " $stale/" /proc/mounts || as_root rm -rf --one-file-system "$stale"
done

work=$(mktemp -d "$build/fresh-root.XXXXXX")
root=$work/root
sim_pid=
cleanup() {
    local rc=$?
    set +e
    if [ -n "$sim_pid" ]; then
        as_root kill "$sim_pid" 2>/dev/null
        wait "$sim_pid" 2>/dev/null
    fi
    release_root "$root"
    # Only once nothing is mounted below it, and never across file systems.
    if ! grep -qF " $work/" /proc/mounts; then
        as_root rm -rf --one-file-system "$work"
    else
        echo "left $work in place: something is still mounted there" >&2
    fi
    exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

wget -q -T 20 -t 2 -O "$work/Release" "$mirror/dists/$suite/Release" \
    || skip "the Debian mirror configured in /etc/apt cannot be reached"

echo "== package"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log"; fail "cpack"; }
debs=("$work"/deb/kelmora_*.deb)
[ -f "${debs[0]}" ] || fail "cpack made no kelmora_*.deb"
deb=${debs[0]}

# The base system is cached under the build directory, keyed by suite,
# architecture and mirror; the package and its dependencies are not.
key=$(printf '%s' "$mirror" | sha1sum | cut -c1-12)
tarball=$cache_dir/debootstrap-$suite-$arch-minbase-$key.tgz
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
keyring_opt=()
[ -f "$keyring" ] && keyring_opt=(--keyring="$keyring")

start=$(now)
if [ ! -s "$tarball" ]; then
    echo "== debootstrap: downloading the base system"
    t=$(now)
    as_root "$debootstrap" --variant=minbase --arch="$arch" "${keyring_opt[@]}" \
        --make-tarball="$work/base.tgz" "$suite" "$work/tarball-root" "$mirror" >"$work/debootstrap.log" 2>&1 \
        || { tail -n 30 "$work/debootstrap.log"; fail "debootstrap could not download the base system"; }
    as_root chown "$(id -u):$(id -g)" "$work/base.tgz"
    mv "$work/base.tgz" "$tarball"
    echo "   $(elapsed "$t")"
fi
echo "== debootstrap: installing the base system"
t=$(now)
as_root "$debootstrap" --variant=minbase --arch="$arch" "${keyring_opt[@]}" \
    --unpack-tarball="$tarball" "$suite" "$root" "$mirror" >"$work/debootstrap.log" 2>&1 \
    || { tail -n 30 "$work/debootstrap.log"; fail "debootstrap"; }
echo "   $(elapsed "$t")"

in_root() {
    as_root "$chroot" "$root" /usr/bin/env -i \
        PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}
as_root mount -t proc proc "$root/proc"
as_root mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts"
# The base system's /dev/ptmx would open the machine's pseudo-terminals.
as_root ln -sf pts/ptmx "$root/dev/ptmx"
# Nothing installed here may start a service.
printf '#!/bin/sh\nexit 101\n' | as_root tee "$root/usr/sbin/policy-rc.d" >/dev/null
as_root chmod 755 "$root/usr/sbin/policy-rc.d"
printf 'deb %s\n' "${sources//$'\n'/$'\n'deb }" | as_root tee "$root/etc/apt/sources.list" >/dev/null

echo "== apt: installing $(basename "$deb") with its dependencies"
as_root install -d "$root/opt/kelmora-test"
as_root install -m 644 "$deb" "$root/opt/kelmora-test/"
as_root install -m 644 "$driver" "$root/opt/kelmora-test/driver.so"
t=$(now)
in_root apt-get update -q >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get update in the fresh root"; }
# Without the recommended packages: what the program needs must be in Depends.
in_root apt-get install -y -q --no-install-recommends "/opt/kelmora-test/$(basename "$deb")" >>"$work/apt.log" 2>&1 \
    || { tail -n 40 "$work/apt.log"; fail "apt-get install of the package"; }
echo "   $(elapsed "$t"); $(grep -m 1 '^Need to get' "$work/apt.log" || true)"
# The first choice of each recommended package must resolve too.
recommends=$(dpkg-deb -f "$deb" Recommends | tr ',' '\n' | sed 's/|.*//; s/(.*)//; s/[[:space:]]//g')
if [ -n "$recommends" ]; then
    # shellcheck disable=SC2086 # one package name per word
    in_root apt-get install -s -q $recommends >"$work/recommends.log" 2>&1 \
        || { cat "$work/recommends.log"; fail "the recommended packages do not resolve: $recommends"; }
fi
echo "   fresh root from scratch to installed package: $(elapsed "$start")"

echo "== checks in the fresh root"
status=0
check() {   # check WHAT COMMAND...: prints the outcome, remembers a failure
    local what=$1; shift
    if "$@"; then echo "ok     $what"; else echo "FAILED $what"; status=1; fi
}
zh_fonts=$(in_root fc-list :lang=zh family)
check "a font with Chinese glyphs (fc-list :lang=zh: ${zh_fonts%%$'\n'*})" test -n "$zh_fonts"
# grep reads to the end: with -q, ldconfig's SIGPIPE would turn a found
# entry into a pass under pipefail.
no_cache_entry() { ! in_root env LC_ALL=C /sbin/ldconfig -p | grep libTindral >/dev/null; }
check "libTindral.so needs no ldconfig cache entry" no_cache_entry
libdir=$(in_root dpkg -L kelmora | grep '/libTindral.so$' || true)
check "libTindral.so in a private directory (${libdir:-none})" \
    bash -c '[[ $1 == /usr/lib/*/kelmora/libTindral.so || $1 == /usr/lib/kelmora/libTindral.so ]]' _ "$libdir"

sim_out=$work/sim.out
# Started directly, not through in_root, so that $! is the process to stop.
"${SUDO[@]}" "$chroot" "$root" /usr/bin/env -i PATH=/usr/bin:/bin LANG=C.UTF-8 \
    /usr/bin/kelmora-sim --value 12.5 --link /tmp/kelmora-com1 >"$sim_out" 2>&1 &
sim_pid=$!
for _ in $(seq 1 300); do
    [ -s "$sim_out" ] && break
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
done
echo "   kelmora-sim: $(head -n 1 "$sim_out")"
# Recording too: the packaged record writer must be there and work.
in_root rm -f /tmp/kelmora-record.csv
run=$(in_root timeout 120 env QT_QPA_PLATFORM=offscreen KELMORA_COM1=/tmp/kelmora-com1 \
    LD_PRELOAD=/opt/kelmora-test/driver.so /usr/bin/Kelmora --record /tmp/kelmora-record.csv 2>&1) || true
# The reading's row (the port's opening has a row of its own before it).
recorded=$(in_root grep -m 1 ',03 03 00 10 ' /tmp/kelmora-record.csv 2>/dev/null || true)
value=$(sed -n 's/^Text13=//p' <<<"$run")
library=$(sed -n 's/^Tindral=//p' <<<"$run")
[ -z "$library" ] || library=$(in_root realpath -e "$library" || true)
caption_font=$(sed -n 's/^zh_font=//p' <<<"$run")
check "Kelmora reads 12.500 from kelmora-sim (got '${value}')" test "$value" = "12.500"
check "the reading was converted by ${libdir:-the packaged library} (got '${library}')" \
    test -n "$libdir" -a "$library" = "$libdir"
check "Qt has a font with the open button's glyphs (got '${caption_font}')" test -n "$caption_font"
check "the record holds the reading (got '${recorded}')" bash -c '[[ $1 == *",正常,"*",12.500,,"* ]]' _ "$recorded"
if [ "$status" -ne 0 ]; then
    echo "--- Kelmora's output:"; echo "$run"
    echo "--- kelmora-sim's output:"; cat "$sim_out"
fi
exit "$status"
