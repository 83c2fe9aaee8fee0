#!/bin/sh
# SPDX-License-Identifier: MIT
# Check that every C and C++ file of the tree is as clang-format (.clang-format)
# would write it; prints the files that are not and exits 1. With --fix,
# rewrites them in place instead.
set -eu
cd "$(dirname "$0")/.."
fix=0
[ "${1-}" = "--fix" ] && fix=1
command -v clang-format >/dev/null || { echo "check-format: clang-format is not installed" >&2; exit 2; }
bad=0
for file in $(git ls-files '*.cpp' '*.h' '*.c'); do
    if [ "$fix" = 1 ]; then
        clang-format -i --style=file "$file"
    elif ! clang-format --style=file --dry-run --Werror "$file" >/dev/null 2>&1; then
        echo "$file"
        bad=1
    fi
done
exit "$bad"
