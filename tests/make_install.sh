#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# make install as a sysop or a packager types it, PREFIX and DESTDIR given to
# the Makefile: with the default prefix and with another one, every file
# lands under DESTDIR/PREFIX, the programs, header and libraries where the
# README says, and lintel.pc names that prefix. It installs from the tree
# DebPackage built (the same sources, built once), which it configures anew
# for each prefix as make install does.
# Usage: make_install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd) source=$(cd "$2" && pwd)
tree=$build/deb-test
[ -f "$tree/CMakeCache.txt" ] || { echo "no build in $tree (the DebPackage test makes it)"; exit 1; }
dest=$build/make-install-test
log=$build/make-install-test.log
: >"$log"

fail=0
for prefix in "" /opt/gorvex-test; do
    rm -rf "$dest"
    # shellcheck disable=SC2086
    make -C "$source" --no-print-directory install PLAY_BUILD="$tree" ${prefix:+PREFIX=$prefix} DESTDIR="$dest" \
        JOBS=4 >>"$log" 2>&1 || { tail -30 "$log"; exit 1; }
    prefix=${prefix:-/usr/local}
    root=$dest$prefix
    stray=$(cd "$dest" && find . \( -type f -o -type l \) -not -path ".$prefix/*")
    [ -z "$stray" ] || { echo "PREFIX=$prefix: installed outside it: $stray"; fail=1; }
    for f in games/gorvex games/gxsetup bin/lintel-monitor include/lintel.h lib/liblintel.so.1 lib/liblintel.a \
             lib/pkgconfig/lintel.pc lib/cmake/Lintel/LintelConfig.cmake share/man/man6/gorvex.6.gz \
             share/man/man3/lintel.3.gz share/doc/gorvex/README.md share/doc/gorvex/examples/GORVEX.CFG; do
        [ -e "$root/$f" ] || { echo "PREFIX=$prefix: missing $prefix/$f"; fail=1; }
    done
    grep -qx "prefix=$prefix" "$root/lib/pkgconfig/lintel.pc" 2>/dev/null ||
        { echo "PREFIX=$prefix: lintel.pc does not name the prefix"; fail=1; }
done
exit $fail
