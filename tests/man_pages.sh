#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every manual page renders with man, with no warning from groff or man,
# and shows its name and its synopsis.
# Usage: man_pages.sh MAN_DIR PAGE...
set -uo pipefail
dir=$1; shift
fail=0
for page in "$@"; do
    file=$dir/$page
    text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" 2>"$file.warnings")
    if [ -s "$file.warnings" ]; then echo "$page: warnings:"; cat "$file.warnings"; fail=1; fi
    grep -q '^NAME' <<<"$text" || { echo "$page: no NAME section"; fail=1; }
    grep -q '^SYNOPSIS' <<<"$text" || { echo "$page: no SYNOPSIS section"; fail=1; }
    name=${page%.*}
    grep -A1 '^NAME' <<<"$text" | grep -q "$name" || { echo "$page: $name not named under NAME"; fail=1; }
done
exit $fail
