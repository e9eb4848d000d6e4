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

# The names of the tests that a CTest JUnit record lists as failed, one a line.
failed_tests() {
  local count i
  count=$(xmllint --xpath 'count(//testcase[failure])' "$1")
  for ((i = 1; i <= count; i++)); do
    printf '%s\n' "$(xmllint --xpath "string((//testcase[failure])[$i]/@name)" "$1")"
  done
}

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
# Wine has flakes of its own (see the README): the tests that fail are run
# again, up to three times in all, and a test that passed only on a later run
# is named here, so the flakes stay in sight. CTest's JUnit record of the
# first round says which tests failed.
junit=$PWD/build/windows/ctest-junit.xml
rerun_junit=$PWD/build/windows/ctest-rerun-junit.xml
rm -f "$junit" "$rerun_junit"
first=0
ctest --preset windows -j "$jobs" --output-junit "$junit" || first=$?
if ((first)); then
  # No record, or a failure that names no test: nothing to run again.
  [[ -f $junit ]] || exit "$first"
  mapfile -t failed < <(failed_tests "$junit")
  ((${#failed[@]})) || exit "$first"
  echo "== windows tests that failed, run again"
  rerun=0
  ctest --preset windows -j "$jobs" --rerun-failed --repeat until-pass:2 --output-junit "$rerun_junit" ||
    rerun=$?
  [[ -f $rerun_junit ]] || exit "$rerun"
  still_failing=$(failed_tests "$rerun_junit")
  passed_later=()
  for name in "${failed[@]}"; do
    grep -qxF -- "$name" <<<"$still_failing" || passed_later+=("$name")
  done
  if ((${#passed_later[@]})); then
    echo "note: these Windows tests failed under Wine and passed when run again:"
    printf '  %s\n' "${passed_later[@]}"
  fi
  ((rerun == 0)) || exit "$rerun"
fi
# Every test removes what it makes in the temp folder. A leftover is named
# here, not failed: a test that hung and was stopped (see the preset's
# timeout) cannot clean up after itself.
leftovers=$(find "$WINEPREFIX"/drive_c/users/*/Temp -maxdepth 1 -name '.tmp*' 2>/dev/null || true)
if [[ -n $leftovers ]]; then
  echo "note: the Windows tests left these in the temp folder:"
  echo "$leftovers"
fi
