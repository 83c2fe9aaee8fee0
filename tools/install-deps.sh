#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages the build and the tests need, when missing.
# As root it installs them; otherwise it names the command to run.
# Usage: tools/install-deps.sh [build|test]   (build: only what playing needs)
set -euo pipefail
build=(cmake g++ make pkg-config libncurses-dev zlib1g-dev)
test=(libgtest-dev libgmock-dev libbenchmark-dev tmux telnet libvterm-dev caca-utils toilet figlet chromium
      lintian man-db groff-base dpkg-dev file
      clang clang-format libclang-rt-14-dev python3 util-linux binkd faketime)
want=("${build[@]}")
[ "${1:-test}" = build ] || want+=("${test[@]}")
missing=()
for p in "${want[@]}"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" = 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q </dev/null
  apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
else
  echo "missing packages: ${missing[*]}" >&2
  echo "install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
