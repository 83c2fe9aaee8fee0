#!/bin/sh
# SPDX-License-Identifier: MIT
# Magicka runs the door's command with the node number as $1 (and the
# caller's socket as $2, not needed: the door plays on its standard I/O)
# and writes door.sys and door32.sys into node$1 of its directory. Change
# /home/bbs/magicka to where Magicka runs.
cd /opt/gorvex || exit 1
exec ./gorvex "/home/bbs/magicka/node$1"
