#!/usr/bin/env bash
# Builds and runs all of our tests: the format check, an optimised build and
# a short interrupt soak of it, clang-tidy over the sources, an
# AddressSanitizer + UndefinedBehaviorSanitizer build, the thread-heavy tests (scheduler,
# capture, process layer, the suite itself) under ThreadSanitizer, a
# bounded run of the fuzz targets, and then the Windows build (MinGW-w64)
# with its tests and a short interrupt soak run under Wine, clang-tidy over
# the Windows half, and the Windows programs built by clang and against the
# Universal CRT, with the platform tests and the suite under Wine. Each stage
# ends on a test summary.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
# The interrupt soak, on Linux and under Wine: a few dozen runs of each,
# stopped early after its time.
soak_runs=40
soak_seconds=300

echo "== format"
bash scripts/check_format.sh

# The Linux tests make their temporary folders in a folder of this run's own,
# which must be empty when they end.
linux_tmp=$(mktemp -d)
trap 'rm -rf "$linux_tmp"' EXIT
# fail_on_leftovers <which tests> <what they left>: every test removes what
# it makes in the temp folder, however it ends.
fail_on_leftovers() {
  if [[ -n $2 ]]; then
    echo "error: the $1 tests left these in the temp folder:"
    echo "$2"
    exit 1
  fi
}
linux_tests() {
  TMPDIR=$linux_tmp ctest --preset "$1" -j "$jobs"
  fail_on_leftovers "$1" "$(find "$linux_tmp" -mindepth 1 -maxdepth 1)"
}

for preset in release asan; do
  echo "== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset tests"
  linux_tests "$preset"
  if [[ $preset == release ]]; then
    # A few dozen interrupts of the suite, bounded in time on a slow machine.
    echo "== interrupt soak"
    nice python3 scripts/soak_interrupts.py --runs "$soak_runs" --max-seconds "$soak_seconds"
    echo "== tidy"
    bash scripts/tidy.sh
  fi
done

echo "== fuzz (bounded)"
bash scripts/fuzz.sh 20

# Only the programs of the tests that carry the tsan label (the tsan_targets
# target is made from the same declarations that give the label).
echo "== tsan build"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target tsan_targets
echo "== tsan tests"
linux_tests tsan
rm -rf "$linux_tmp"

# Windows: the cross build, its Wine prefix made meanwhile, then the tests
# through Wine.
echo "== windows build"
source scripts/wine_env.sh
wine_build_and_start all
echo "== windows tests (under Wine)"
# Run once: a test that fails under Wine fails the stage. Wine's one proven
# flake of its own, the start that dies when address-space randomisation
# takes the address of its shared user data, is answered by setarch -R (the
# toolchain file and wine_env.sh), not by running a test again.
# What an earlier run of a prefix left does not count against this one.
# windows_checked <command>...: runs the command, which must leave nothing in
# Wine's temp folder.
windows_checked() {
  find "$WINEPREFIX"/drive_c/users/*/Temp -maxdepth 1 -name '.tmp*' -exec rm -rf {} + 2>/dev/null || true
  "$@"
  fail_on_leftovers Windows "$(find "$WINEPREFIX"/drive_c/users/*/Temp -maxdepth 1 -name '.tmp*' 2>/dev/null || true)"
}
windows_checked ctest --preset windows -j "$jobs"
echo "== interrupt soak (under Wine)"
nice python3 scripts/soak_interrupts.py --wine "${WINE[*]}" --runs "$soak_runs" --max-seconds "$soak_seconds"

echo "== windows tidy"
bash scripts/tidy.sh --windows

# The Windows programs twice more: compiled by clang against MinGW's headers
# and libstdc++ (a second compiler's warnings, as errors), and linked against
# the Universal CRT instead of msvcrt. Each builds what the platform tests
# and the suite need, and runs those under Wine.
windows_variant_targets=(platform_tests platform_child_helper hook_chain vorn)
# has_ucrt_imports <exe name>...: each, in the last build's bin folder,
# imports the Universal CRT and not msvcrt.dll.
has_ucrt_imports() {
  local exe dlls
  for exe in "$@"; do
    exe=$wine_build_dir/bin/$exe
    dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z')
    if grep -qx 'msvcrt.dll' <<<"$dlls" || ! grep -qE '^(ucrtbase|api-ms-win-crt-.*)\.dll$' <<<"$dlls"; then
      echo "error: $exe should import the Universal CRT and not msvcrt.dll; it imports:"
      echo "$dlls"
      return 1
    fi
  done
}
for preset in windows-clang windows-ucrt; do
  echo "== $preset build"
  wine_build_and_start --preset "$preset" "${windows_variant_targets[@]}"
  if [[ $preset == windows-ucrt ]]; then
    has_ucrt_imports "${windows_variant_targets[@]/%/.exe}"
  fi
  echo "== $preset tests (under Wine)"
  # The programs themselves rather than CTest, which lists every test of the
  # build, most of them not built here; a hang is bounded all the same.
  windows_checked timeout 1200 "${WINE[@]}" "$wine_build_dir/bin/platform_tests.exe" --gtest_brief=1
  windows_checked timeout 1200 "${WINE[@]}" "$wine_build_dir/bin/hook_chain.exe"
done
