#!/usr/bin/env bash
# Builds and runs all of our tests: an optimised build, an AddressSanitizer +
# UndefinedBehaviorSanitizer build, the thread-heavy tests (scheduler,
# capture, process layer, the suite itself) under ThreadSanitizer, a
# bounded run of the fuzz targets, and then the Windows build (MinGW-w64)
# with its tests run under Wine. Each stage ends on a test summary.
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

# Only the programs of the tests that carry the tsan label (the tsan_targets
# target is made from the same declarations that give the label).
echo "== tsan build"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target tsan_targets
echo "== tsan tests"
ctest --preset tsan -j "$jobs"

# Windows: the cross build, its Wine prefix made meanwhile, then the tests
# through Wine.
echo "== windows build"
source scripts/wine_env.sh
wine_build_and_start all
echo "== windows tests (under Wine)"
# The preset runs a failed or hung test again (see the README); a test that
# passed only on a later run is named here, so Wine's flakes stay in sight.
ctest_log=build/windows/ctest-output.log
ctest --preset windows -j "$jobs" | tee "$ctest_log"
reruns=$(grep -E '^[0-9 /]*Test +#[0-9]+: .*\*\*\*(Failed|Timeout|Exception)' "$ctest_log" || true)
if [[ -n $reruns ]]; then
  echo "note: these Windows tests failed under Wine and passed when run again:"
  echo "$reruns" | sed -E 's/ \.{3,}.*\*\*\*/ ... /'
fi
# Every test removes what it makes in the temp folder. A leftover is named
# here, not failed: a test that hung and was stopped (see the preset's
# timeout) cannot clean up after itself.
leftovers=$(find "$WINEPREFIX"/drive_c/users/*/Temp -maxdepth 1 -name '.tmp*' 2>/dev/null || true)
if [[ -n $leftovers ]]; then
  echo "note: the Windows tests left these in the temp folder:"
  echo "$leftovers"
fi
