#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Check the kit's owners and layers (doorkit/); prints each breach and exits 1.
#  1. Layers run one way: a kit file includes only the headers of its own
#     layer or the layers below it (the table below, bottom first), and the
#     units under the kit (text screen, console, platform) include nothing
#     of the kit. The exceptions allowed are listed with their reasons.
#  2. Every piece of state has one owner: a variable a kit header declares
#     is defined in that header's own file, and in no other.
# A new kit file gets its layer here; the check fails until it has one.
set -euo pipefail
cd "$(dirname "$0")/.."

# The kit's files by layer, bottom first (a header and its .cpp share one).
declare -A layer=(
    [encoder]=1 [keyqueue]=1 [report]=1 [nodedir]=1
    [exitinfo]=2 [control]=2
    [dropfile]=3 [dropformats]=3
    [line_choice]=4 [monitor]=4 [statusline]=4
    [kernel]=5
    [startup]=6
    [output]=7 [colour]=7 [input]=7
    [emulate]=8 [drawbox]=8 [shutdown]=8
    [chat]=9 [spawn]=9 [sendfile]=9
)
# Headers any kit file may include: the public face, and the kernel's
# deadline, whose every declaration names the file that defines it.
declare -A anyone=([lintel]=1 [deadline]=1)
# The units under the kit, bottom first; each sees only its own and lower.
units=(textscreen console platform)

# Includes allowed against the layers, "file header", each with its reason.
allowed=(
    "doorkit/kernel.cpp chat.h"                 # the kernel runs chat on the sysop's chat key
    "doorkit/kernel.cpp output.h"               # the kernel shows its texts (time and inactivity, the shell key's) on both screens
    "doorkit/platform/fake_platform.h internal.h"  # the fakes reset every owner to program start for tests
)

# Files besides X.cpp that own what X.h declares.
declare -A also_owned_by=([output]="doorkit/colour.cpp" [lintel]="doorkit/control.cpp" [dropformats]="doorkit/dropfile.cpp")

bad=0
fail() {
    echo "check-owners: $*"
    bad=1
}
is_allowed() {
    local entry
    for entry in "${allowed[@]}"; do [ "$entry" = "$1 $2" ] && return 0; done
    return 1
}
unit_rank() {
    local i
    for i in "${!units[@]}"; do [ "${units[$i]}" = "$1" ] && { echo "$i"; return; }; done
    echo -1
}
# The unit a header belongs to, "" for none.
unit_of_header() {
    local u
    for u in "${units[@]}"; do [ -e "doorkit/$u/$1" ] && { echo "$u"; return; }; done
    echo ""
}
includes() { sed -n 's/^#include "\([^"]*\)".*/\1/p' "$1"; }

# 1a. The kit's own files.
for file in doorkit/*.cpp doorkit/*.h; do
    name=$(basename "$file")
    module=${name%.*}
    [ "$module" = internal ] && continue  # the tests' view of every owner
    if [ -z "${layer[$module]+x}" ] && [ -z "${anyone[$module]+x}" ]; then
        fail "$file has no layer: add it to the table in tools/check-owners.sh"
        continue
    fi
    own=${layer[$module]:-0}
    for header in $(includes "$file"); do
        target=${header%.h}
        [ "$target" = "$module" ] && continue
        [ -n "${anyone[$target]+x}" ] && continue
        [ -n "$(unit_of_header "$header")" ] && continue
        if [ "$target" = internal ]; then
            fail "$file includes internal.h, which is for tests alone"
            continue
        fi
        if [ -z "${layer[$target]+x}" ]; then
            [ -e "doorkit/$header" ] && fail "$header has no layer: add it to the table in tools/check-owners.sh"
            continue
        fi
        if [ "${layer[$target]}" -gt "$own" ] && ! is_allowed "$file" "$header"; then
            fail "$file (layer $own) includes $header (layer ${layer[$target]}), a higher one"
        fi
    done
done

# 1b. The units under the kit.
for u in "${units[@]}"; do
    own=$(unit_rank "$u")
    for file in doorkit/"$u"/*.cpp doorkit/"$u"/*.h; do
        for header in $(includes "$file"); do
            target_unit=$(unit_of_header "$header")
            if [ -n "$target_unit" ]; then
                if [ "$(unit_rank "$target_unit")" -gt "$own" ]; then
                    fail "$file (unit $u) includes $header of $target_unit, a unit above it"
                fi
            elif [ -e "doorkit/$header" ] || [ -e "doorkit/include/$header" ]; then
                is_allowed "$file" "$header" || fail "$file (unit $u) includes $header of the kit above it"
            fi
        done
    done
done

# 2. State declared in a header is defined by the header's owner alone.
for header in doorkit/*.h doorkit/include/*.h doorkit/*/*.h; do
    module=$(basename "$header" .h)
    owners="$(dirname "$header")/$module.cpp ${also_owned_by[$module]:-}"
    while read -r variable; do
        [ -n "$variable" ] || continue
        # A definition at file scope: the name, its bounds, then its value or
        # the end of the line (never "extern").
        pattern="^[A-Za-z_][A-Za-z0-9_:<> ]*[ *&]${variable}(\\[[^]]*\\])*( = .*| ?\\{.*|;)\$"
        defined_by=$(grep -lE "$pattern" doorkit/*.cpp doorkit/*/*.cpp 2>/dev/null | while read -r f; do
            grep -E "$pattern" "$f" | grep -qv '^extern' && echo "$f"
        done || true)
        if [ -z "$defined_by" ]; then
            fail "$header declares $variable, defined nowhere the check can see"
            continue
        fi
        for f in $defined_by; do
            case " $owners " in
            *" $f "*) ;;
            *) fail "$header declares $variable, defined in $f: state another owner keeps" ;;
            esac
        done
    done < <(sed -n 's/^extern \(const \)\{0,1\}[A-Za-z_][A-Za-z0-9_:]* \**\([A-Za-z_][A-Za-z0-9_]*\).*;.*/\2/p' "$header")
done

exit "$bad"
