#!/usr/bin/env bash
# Builds and runs all of our tests: an optimised build, an AddressSanitizer +
# UndefinedBehaviorSanitizer build, the thread-heavy tests (scheduler,
# capture, process layer, the suite itself) under ThreadSanitizer, and a
# bounded run of the fuzz targets. The ThreadSanitizer tests run last, so
# the run ends on a test summary.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
for preset in release asan; do
  echo "== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset tests"
  ctest --preset "$preset" -j "$jobs"
done

echo "== fuzz (bounded)"
bash scripts/fuzz.sh 20

# Only the targets whose tests carry the tsan label.
echo "== tsan build"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target engine_thread_tests platform_tests platform_child_helper hook_chain vorn
echo "== tsan tests"
ctest --preset tsan -j "$jobs"
