#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every option and environment variable a program's --help names is in its
# manual page, so the page never falls behind the program.
# Usage: help_in_man.sh PROGRAM MAN_PAGE [PROGRAM MAN_PAGE...]
set -uo pipefail
fail=0
while [ $# -ge 2 ]; do
    program=$1 page=$2
    shift 2
    help=$("$program" --help) || { echo "$program --help failed"; fail=1; continue; }
    text=$(groff -t -man -Tascii -P-cbou "$page" 2>/dev/null)
    [ -n "$text" ] || { echo "$page does not render"; fail=1; continue; }
    # Long and short options (-n, --node) and VARIABLE_NAMES the help names.
    mapfile -t names < <(grep -oE '(^|[[:space:],[])(--[a-z][a-z0-9-]*|-[a-zA-Z])\b|\b[A-Z][A-Z0-9]*_[A-Z0-9_]+\b' <<<"$help" |
        sed 's/^[[:space:],[]//' | sort -u)
    [ ${#names[@]} -ge 3 ] || { echo "$program --help names only: ${names[*]}"; fail=1; }
    for name in "${names[@]}"; do
        grep -qF -- "$name" <<<"$text" || { echo "$(basename "$page"): $name (from $(basename "$program") --help) is missing"; fail=1; }
    done
done
exit $fail
