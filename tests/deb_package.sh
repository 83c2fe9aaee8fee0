#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# make deb as a packager meets it: the three packages build, lintian finds
# no error in them (its warnings are printed), and, run as root on a machine
# where they are not installed yet, they install with dpkg -i, work from
# their installed places and leave nothing behind after dpkg -r.
# Usage: deb_package.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd) source=$(cd "$2" && pwd)
debdir=$build/deb-test
make -C "$source" --no-print-directory deb DEB_BUILD="$debdir" JOBS=4 >"$build/deb-test.log" 2>&1 ||
    { tail -30 "$build/deb-test.log"; exit 1; }
mapfile -t debs < <(ls "$debdir"/*.deb)
[ ${#debs[@]} -eq 3 ] || { echo "expected 3 packages, got: ${debs[*]}"; exit 1; }
# Built under Debian's flags without a warning.
if grep -n 'warning:' "$build/deb-test.log"; then echo "the package build warns (above)"; exit 1; fi

# What the packages carry, before any installing: the static library
# without debug information, the MIT licence in every copyright file, the
# contrib set-ups and a node directory to try the door with.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$unpacked"; done
lib_a=$(find "$unpacked" -name liblintel.a)
[ -n "$lib_a" ] || { echo "no liblintel.a in the packages"; exit 1; }
if readelf -S "$lib_a" | grep -q '\.debug_'; then echo "liblintel.a keeps its debug information"; exit 1; fi
for package in gorvex liblintel1 liblintel-dev; do
    copyright=$unpacked/usr/share/doc/$package/copyright
    grep -q '^License: Expat$' "$copyright" && grep -q 'Permission is hereby granted, free of charge' "$copyright" ||
        { echo "$package: its copyright file does not give the MIT licence"; exit 1; }
done
for f in node1/DOOR.SYS contrib/magicka/gorvex.sh contrib/talisman/gorvex.sh contrib/mystic/gorvex-menu.txt \
         contrib/synchronet/gorvex-scfg.txt contrib/enigma/gorvex-menu.hjson GORVEX.CFG; do
    [ -f "$unpacked/usr/share/doc/gorvex/examples/$f" ] || { echo "gorvex: no examples/$f"; exit 1; }
done
dpkg-deb -f "$debdir"/liblintel-dev_*.deb Depends | grep -q ncurses &&
    { echo "liblintel-dev depends on ncurses, which only a static link needs"; exit 1; }

lintian --fail-on error "${debs[@]}" 2>&1 | grep -v 'running with root privileges' || true
if ! lintian --fail-on error "${debs[@]}" >/dev/null 2>&1; then echo "lintian found errors"; exit 1; fi

packages=(gorvex liblintel1 liblintel-dev)
if [ "$(id -u)" != 0 ]; then echo "not root: dpkg -i / dpkg -r not tried"; exit 0; fi
for p in "${packages[@]}"; do
    if dpkg -s "$p" 2>/dev/null | grep -q '^Status: install ok installed'; then echo "$p is installed on this machine already: dpkg -i / -r not tried"; exit 0; fi
done

# dpkg takes a lock: wait (bounded) while another installer holds it.
dpkg_retry() {
    for _ in $(seq 60); do
        if out=$("$@" 2>&1); then return 0; fi
        grep -q 'lock' <<<"$out" || { echo "$out"; return 1; }
        sleep 2
    done
    echo "$out"; return 1
}
installed=0
# Whatever happens, the machine is left without the packages (purged: a
# removed library package stays known to dpkg for its postrm until then).
cleanup() {
    rm -rf "$unpacked"
    [ $installed = 1 ] && dpkg_retry dpkg -r "${packages[@]}" >/dev/null 2>&1
    dpkg_retry dpkg -P "${packages[@]}" >/dev/null 2>&1 || true
}
trap cleanup EXIT

fail=0
dpkg_retry dpkg -i "${debs[@]}" || { echo "dpkg -i failed"; exit 1; }
installed=1
mapfile -t files < <(dpkg -L "${packages[@]}" | sort -u | while read -r f; do [ -f "$f" ] || [ -L "$f" ] && echo "$f"; done)

version=$(sed -n 's/^project(gorvex VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
[ "$(/usr/games/gorvex --version)" = "gorvex $version" ] || { echo "/usr/games/gorvex --version is wrong"; fail=1; }
[ -x /usr/bin/lintel-monitor ] && [ -x /usr/games/gxsetup ] || { echo "programs missing"; fail=1; }
for page in gorvex.6 gxsetup.6 lintel-monitor.1 lintel.3; do
    man -w "${page%.*}" | grep -q "/usr/share/man/man${page##*.}/$page.gz" || { echo "man finds no $page"; fail=1; }
done
[ "$(pkg-config --modversion lintel)" = "$version" ] || { echo "pkg-config does not find lintel $version"; fail=1; }
tmp=$(mktemp -d)
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -pedantic -Werror /usr/share/doc/liblintel-dev/examples/hello.c -o "$tmp/hello-c" \
    $(pkg-config --cflags --libs lintel) || { echo "the installed C example does not build"; fail=1; }
ldd "$tmp/hello-c" | grep -Eq 'liblintel.so.1 => /(usr/)?lib/' || { echo "hello-c does not load the installed liblintel.so.1"; fail=1; }
rm -rf "$tmp"

dpkg_retry dpkg -r "${packages[@]}" || { echo "dpkg -r failed"; exit 1; }
installed=0
for f in "${files[@]}"; do [ -e "$f" ] || [ -L "$f" ] && { echo "left behind: $f"; fail=1; }; done
for p in "${packages[@]}"; do
    dpkg -s "$p" 2>/dev/null | grep -q '^Status: install' && { echo "$p still installed"; fail=1; }
done
exit $fail
