#!/usr/bin/env bash
# Builds and runs all of our tests, stage by stage; docs/testing.md says
# what each stage does. Each stage ends on a test summary, and the first
# that fails ends the command.
#
# Usage: scripts/test.sh [--list] [STAGE...]
#   no stage named: all of them, in the order --list shows
#   --list: the stages, one a line, and nothing run
# JOBS: the parallel jobs of the builds and tests (default: the processors).
set -euo pipefail
cd "$(dirname "$0")/.."

stages=(format layers release soak tidy asan fuzz tsan
        windows windows-soak windows-tidy windows-clang windows-ucrt)

if [[ ${1:-} == --list ]]; then
  printf '%s\n' "${stages[@]}"
  exit 0
fi
for stage in "$@"; do
  if [[ " ${stages[*]} " != *" $stage "* ]]; then
    echo "error: no stage named '$stage'; the stages are: ${stages[*]}" >&2
    exit 2
  fi
done
selected=("$@")
((${#selected[@]})) || selected=("${stages[@]}")

jobs=${JOBS:-$(nproc)}
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "error: JOBS should be a number above 0, not '$jobs'" >&2
  exit 2
fi

bash scripts/setup.sh

# Every build of every stage, the ones scripts/ make on their own too.
export JOBS=$jobs CMAKE_BUILD_PARALLEL_LEVEL=$jobs
# The interrupt soak, on Linux and under Wine: a few dozen runs of each,
# stopped early after its time.
soak_runs=40
soak_seconds=300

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
# linux_build <preset> [target...]: every target unless some are named.
linux_build() {
  local preset=$1
  shift
  cmake --preset "$preset" >/dev/null
  if (($#)); then
    cmake --build --preset "$preset" -j "$jobs" --target "$@"
  else
    cmake --build --preset "$preset" -j "$jobs"
  fi
}

stage_format() { bash scripts/check_format.sh; }

# Every include against the layers of cmake/layers.txt.
stage_layers() { python3 scripts/check_layers.py; }

stage_release() {
  linux_build release
  linux_tests release
}

# A few dozen interrupts of the suite, bounded in time on a slow machine.
stage_soak() {
  linux_build release hook_chain_faulty
  nice python3 scripts/soak_interrupts.py --runs "$soak_runs" --max-seconds "$soak_seconds"
}

stage_tidy() { bash scripts/tidy.sh; }

stage_asan() {
  linux_build asan
  linux_tests asan
}

stage_fuzz() { bash scripts/fuzz.sh 20; }

# Only the programs of the tests that carry the tsan label (the tsan_targets
# target is made from the same declarations that give the label).
stage_tsan() {
  linux_build tsan tsan_targets
  linux_tests tsan
}

# Windows: the cross build, its Wine prefix made meanwhile, then the tests
# through Wine. Run once: a test that fails under Wine fails the stage.
# Wine's one proven flake of its own, the start that dies when address-space
# randomisation takes the address of its shared user data, is answered by
# setarch -R (scripts/wine_command.sh), not by running a test again.
source scripts/wine_env.sh
# What an earlier run of a prefix left does not count against this one.
# windows_checked <command>...: runs the command, which must leave nothing in
# Wine's temp folder.
windows_checked() {
  find "$WINEPREFIX"/drive_c/users/*/Temp -maxdepth 1 -name '.tmp*' -exec rm -rf {} + 2>/dev/null || true
  "$@"
  fail_on_leftovers Windows "$(find "$WINEPREFIX"/drive_c/users/*/Temp -maxdepth 1 -name '.tmp*' 2>/dev/null || true)"
}
# windows_started <target>...: the windows build of the targets, with its
# Wine server running; a stage before this one may have made both.
windows_started() {
  if [[ ${wine_build_dir:-} != "$PWD/build/windows" ]]; then
    wine_build_and_start "$@"
  fi
}

stage_windows() {
  wine_build_and_start all
  windows_checked ctest --preset windows -j "$jobs"
}

stage_windows-soak() {
  windows_started hook_chain_faulty faulty_vorn
  nice python3 scripts/soak_interrupts.py --wine "${WINE[*]}" --runs "$soak_runs" --max-seconds "$soak_seconds"
}

# With the windows-clang build's compile commands, which need the Windows
# dependencies.
stage_windows-tidy() {
  bash scripts/setup_windows.sh
  bash scripts/tidy.sh --windows
}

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
# windows_variant <preset>: the variant's build, then its tests under Wine:
# the programs themselves rather than CTest, which lists every test of the
# build, most of them not built here; a hang is bounded all the same.
windows_variant() {
  wine_build_and_start --preset "$1" "${windows_variant_targets[@]}"
  if [[ $1 == windows-ucrt ]]; then
    has_ucrt_imports "${windows_variant_targets[@]/%/.exe}"
  fi
  echo "== $1 tests (under Wine)"
  windows_checked timeout 1200 "${WINE[@]}" "$wine_build_dir/bin/platform_tests.exe" --gtest_brief=1
  windows_checked timeout 1200 "${WINE[@]}" "$wine_build_dir/bin/hook_chain.exe"
}
stage_windows-clang() { windows_variant windows-clang; }
stage_windows-ucrt() { windows_variant windows-ucrt; }

for stage in "${selected[@]}"; do
  echo "== $stage"
  "stage_$stage"
done
