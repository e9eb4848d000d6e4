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
  clang-format-14 clang-tidy-15
)

source "$(dirname "${BASH_SOURCE[0]}")/install_missing.sh"
install_missing setup "${packages[@]}"
