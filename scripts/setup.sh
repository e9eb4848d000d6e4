#!/usr/bin/env bash
# Installs what the build and the tests need, with apt-get, and does nothing
# when everything is already there.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libsqlite3-dev nlohmann-json3-dev googletest libgtest-dev libgmock-dev
  clang libclang-rt-14-dev
  ncurses-base ncurses-term ncurses-bin
  jq libxml2-utils sqlite3
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
