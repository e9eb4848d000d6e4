#!/usr/bin/env bash
# Builds the suite and the stand-in vorn tool, then runs the suite. Extra
# arguments go to the suite (e.g. --list, a filter, --test-threads 1).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target hook_chain
exec build/release/tests/hook_chain "$@"
