#!/bin/sh
# SPDX-License-Identifier: MIT
# Talisman runs this with the node number as $1 and writes door.sys,
# door32.sys and chain.txt for the node in its temporary path, under the
# node's number. Set TALISMAN_TEMP to that path: the temporary path of your
# talisman.ini (check there; in a default installation it is the temp
# directory of the BBS, e.g. /home/bbs/talisman/temp, making the node's
# directory /home/bbs/talisman/temp/1 for node 1). Check once that your
# Talisman release writes the node's drop files there before going live.
TALISMAN_TEMP=/home/bbs/talisman/temp
cd /opt/gorvex || exit 1
exec ./gorvex "$TALISMAN_TEMP/$1"
