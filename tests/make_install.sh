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
    for f in share/doc/gorvex/examples/node1/DOOR.SYS share/doc/gorvex/examples/contrib/magicka/gorvex.sh \
             share/doc/gorvex/examples/contrib/talisman/gorvex.sh share/doc/gorvex/examples/contrib/synchronet/gorvex-scfg.txt; do
        [ -e "$root/$f" ] || { echo "PREFIX=$prefix: missing $prefix/$f"; fail=1; }
    done
done

# The contrib start scripts as installed, unchanged: with the program from
# PREFIX/games (found on the PATH here, as the prefix is not a standard
# one) and a game directory of its own, then with the /opt layout (the
# program inside the game directory). Each must start the door in the game
# directory (its day file appears there) on the BBS's node directory.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bbs/node1" "$work/talisman/1" "$work/game" "$work/opt"
# The sample's DOOR.SYS as a remote call at 38400 bps.
sed '1s/COM0:/COM1:/; 2s/^0/38400/; 5s/^0/38400/' "$source/sample/node1/DOOR.SYS" >"$work/bbs/node1/DOOR.SYS"
cp "$work/bbs/node1/DOOR.SYS" "$work/talisman/1/DOOR.SYS"
cp "$root/games/gorvex" "$work/opt/gorvex"
for script in magicka talisman; do
    for layout in installed opt; do
        rm -f "$work/game/GORDATE2.DAT" "$work/opt/GORDATE2.DAT"
        if [ $layout = installed ]; then game=$work/game; else game=$work/opt; fi
        # No caller on the line: the door starts, finds the line gone and ends.
        printf '' | env PATH="$root/games:$PATH" GORVEX_DIR="$game" MAGICKA_DIR="$work/bbs" TALISMAN_TEMP="$work/talisman" \
            sh "$root/share/doc/gorvex/examples/contrib/$script/gorvex.sh" 1 >"$work/out" 2>&1 || true  # the door's level
        [ -e "$game/GORDATE2.DAT" ] || { echo "contrib/$script/gorvex.sh ($layout layout) did not run the door in $game:"; cat "$work/out"; fail=1; }
        if grep -q 'Door information file missing' "$work/out"; then
            echo "contrib/$script/gorvex.sh ($layout layout) gave the wrong node directory:"; cat "$work/out"; fail=1
        fi
    done
done
exit $fail
