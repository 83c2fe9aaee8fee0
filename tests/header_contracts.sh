#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every ln_ operation in the public header has a contract comment right
# above its declaration and an entry (synopsis and one contract) in lintel(3).
# Usage: header_contracts.sh HEADER MAN_PAGE
set -uo pipefail
header=$1 page=$2
fail=0 previous="" count=0
while IFS= read -r line; do
    if [[ $line =~ ^[a-z].*[[:space:]\*](ln_[a-z_]+)\( ]]; then
        name=${BASH_REMATCH[1]}
        count=$((count + 1))
        [[ $previous == //* ]] || { echo "lintel.h: $name has no contract line above it"; fail=1; }
        grep -q "^\.BI\? \"\?[a-z0-9_ ]*[ *]$name(" "$page" || { echo "lintel(3): $name not in the synopsis"; fail=1; }
        grep -A1 -x '\.TP' "$page" | grep -qx "\.B $name" || { echo "lintel(3): $name has no entry"; fail=1; }
    fi
    previous=$line
done <"$header"
[ $count -ge 20 ] || { echo "only $count operations found in $header"; fail=1; }
exit $fail
