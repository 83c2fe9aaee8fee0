#!/bin/sh
# SPDX-License-Identifier: MIT
# Magicka runs the door's command with the node number as $1 (and the
# caller's socket as $2, not needed: the door plays on its standard I/O)
# and writes door.sys and door32.sys into node$1 of its directory. Set
# MAGICKA_DIR to where Magicka runs.
#
# Works as it stands with either layout: /opt/gorvex holding the gorvex
# program and the game's files, or an installed gorvex (make install puts
# it in PREFIX/games, the Debian package in /usr/games) with the game
# directory /var/games/gorvex. GORVEX_DIR (the game directory) and GORVEX
# (the program) name others.
MAGICKA_DIR=${MAGICKA_DIR:-/home/bbs/magicka}
if [ -z "$GORVEX_DIR" ]; then
    if [ -x /opt/gorvex/gorvex ]; then GORVEX_DIR=/opt/gorvex; else GORVEX_DIR=/var/games/gorvex; fi
fi
if [ -z "$GORVEX" ]; then
    for GORVEX in "$GORVEX_DIR/gorvex" /usr/local/games/gorvex /usr/games/gorvex "$(command -v gorvex)"; do
        [ -x "$GORVEX" ] && break
    done
fi
cd "$GORVEX_DIR" || exit 1
[ -x "$GORVEX" ] || { echo "gorvex.sh: no gorvex program found (set GORVEX)" >&2; exit 1; }
exec "$GORVEX" "$MAGICKA_DIR/node$1"
