#!/usr/bin/env bash
# Builds and runs all of our tests: an optimised build, an AddressSanitizer +
# UndefinedBehaviorSanitizer build, the scheduler tests under ThreadSanitizer,
# and a bounded run of the fuzz targets.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
for preset in release asan tsan; do
  echo "== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset tests"
  ctest --preset "$preset" -j "$jobs"
done

echo "== fuzz (bounded)"
bash scripts/fuzz.sh 20
