#!/bin/sh
# SPDX-License-Identifier: MIT
# Talisman runs this with the node number as $1 and writes door.sys,
# door32.sys and chain.txt for the node in its temporary path, under the
# node's number. Set TALISMAN_TEMP to that path: the temporary path of your
# talisman.ini (check there; in a default installation it is the temp
# directory of the BBS, e.g. /home/bbs/talisman/temp, making the node's
# directory /home/bbs/talisman/temp/1 for node 1). Check once that your
# Talisman release writes the node's drop files there before going live.
#
# Works as it stands with either layout: /opt/gorvex holding the gorvex
# program and the game's files, or an installed gorvex (make install puts
# it in PREFIX/games, the Debian package in /usr/games) with the game
# directory /var/games/gorvex. GORVEX_DIR (the game directory) and GORVEX
# (the program) name others.
TALISMAN_TEMP=${TALISMAN_TEMP:-/home/bbs/talisman/temp}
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
exec "$GORVEX" "$TALISMAN_TEMP/$1"
