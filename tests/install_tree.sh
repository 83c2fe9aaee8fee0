#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# make install as a sysop or a door author meets it: the tree installed with
# the default prefix into a temporary DESTDIR, every file where the README
# says, and both example doors built against that copy the way an outside
# door is built (pkg-config for the C one, find_package for the C++ one).
# The doors are then run on a pty by examples_e2e.
# Usage: install_tree.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd) source=$(cd "$2" && pwd)
work=$build/install-test
dest=$work/root
# The prefix the tree was configured with (/usr/local unless told otherwise).
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
out=$work/out
rm -rf "$work"
mkdir -p "$out"

DESTDIR=$dest cmake --install "$build" >"$work/install.log"
root=$dest$prefix
libdir=$(dirname "$(find "$root" -name liblintel.so.1 -print -quit)")
[ -n "$libdir" ] && [ "$libdir" != . ] || { echo "liblintel.so.1 not installed"; exit 1; }

fail=0
expect() { for f in "$@"; do [ -e "$root/$f" ] || { echo "missing: $prefix/$f"; fail=1; }; done; }
expect games/gorvex games/gxsetup bin/lintel-monitor include/lintel.h \
       share/man/man6/gorvex.6.gz share/man/man6/gxsetup.6.gz share/man/man1/lintel-monitor.1.gz share/man/man3/lintel.3.gz \
       share/doc/gorvex/README.md share/doc/gorvex/examples/GORVEX.CFG share/doc/gorvex/copyright \
       share/doc/liblintel-dev/examples/hello.c share/doc/liblintel-dev/examples/hello.cpp \
       share/doc/liblintel-dev/examples/CMakeLists.txt
rel=${libdir#"$root"/}
expect "$rel/liblintel.a" "$rel/liblintel.so" "$rel/liblintel.so.1.0.0" "$rel/pkgconfig/lintel.pc" \
       "$rel/cmake/Lintel/LintelConfig.cmake" "$rel/cmake/Lintel/LintelConfigVersion.cmake"
[ "$(readlink "$libdir/liblintel.so")" = liblintel.so.1 ] || { echo "liblintel.so does not point at the soname"; fail=1; }
soname=$(readelf -d "$libdir/liblintel.so.1" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
[ "$soname" = liblintel.so.1 ] || { echo "soname is '$soname'"; fail=1; }
# Nothing is installed outside the prefix.
stray=$(cd "$dest" && find . -type f -not -path ".$prefix/*")
[ -z "$stray" ] || { echo "installed outside $prefix: $stray"; fail=1; }

# The C door, as its author builds it: pkg-config on the installed copy.
export PKG_CONFIG_SYSROOT_DIR=$dest PKG_CONFIG_PATH=$libdir/pkgconfig
cc=${CC:-cc}
# A door's own compile flags stay its own: nothing but the include path.
cflags=$(pkg-config --cflags lintel | xargs)
[ "$cflags" = "-I$root/include" ] || { echo "pkg-config --cflags lintel gives: $cflags"; fail=1; }
cflags=$(pkg-config --static --cflags lintel | xargs)
[ "$cflags" = "-I$root/include" ] || { echo "pkg-config --static --cflags lintel gives: $cflags"; fail=1; }
# shellcheck disable=SC2046
$cc -std=c99 -Wall -Wextra -pedantic -Werror "$source/examples/hello.c" -o "$out/hello-c" \
    $(pkg-config --cflags --libs lintel) -Wl,-rpath,"$libdir"
readelf -d "$out/hello-c" | grep -q 'NEEDED.*\[liblintel.so.1\]' || { echo "hello-c does not use liblintel.so.1"; fail=1; }
# ... and against the static library, by the C compiler driver: pkg-config
# --static must name the C++ runtime and everything else the kit needs.
static_libs=$(pkg-config --static --libs lintel | sed 's/-llintel/-l:liblintel.a/')
# shellcheck disable=SC2046,SC2086
$cc -std=c99 "$source/examples/hello.c" -o "$out/hello-c-static" $(pkg-config --cflags lintel) $static_libs
if readelf -d "$out/hello-c-static" | grep -q 'liblintel'; then echo "hello-c-static uses the shared library"; fail=1; fi

# The C++ door: CMake's find_package(Lintel) on the installed copy.
env -u PKG_CONFIG_SYSROOT_DIR -u PKG_CONFIG_PATH \
    cmake -S "$source/examples" -B "$out/cmake" -DCMAKE_PREFIX_PATH="$root" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      >"$work/cmake.log"
cmake --build "$out/cmake" >>"$work/cmake.log" || { cat "$work/cmake.log"; exit 1; }
cp "$out/cmake/hello-cpp" "$out/hello-cpp"
readelf -d "$out/hello-cpp" | grep -q 'NEEDED.*\[liblintel.so.1\]' || { echo "hello-cpp does not use liblintel.so.1"; fail=1; }

# The installed header as C: every C standard from C99, strict.
for std in c99 c11 c17; do
    $cc -std=$std -Wall -Wextra -pedantic -Werror -fsyntax-only -x c - -I"$root/include" <<'C' || fail=1
#include <lintel.h>
static void bye(void) {}
int main(void) {
    ln_control.ln_before_exit = bye;
    ln_printf("%s %d", ln_control.user_name, (int)LN_DOOR32);
    return ln_get_key(0);
}
C
done
exit $fail
