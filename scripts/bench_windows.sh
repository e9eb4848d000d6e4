#!/usr/bin/env bash
# The suite's benchmark for the Windows build, run under Wine: whole suite
# runs, bare `vorn hook-check` runs and bare process starts of a trivial
# Windows program, all in the same run. Wine makes every process start slow,
# so only the ratios mean anything. The argument is the number of runs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup_windows.sh
source scripts/wine_env.sh
cmake --preset windows >/dev/null
wine_env_init "$PWD/build/windows"
cmake --build --preset windows --target suite_bench
wine_env_start
trap wine_env_stop EXIT
"$WINE64" build/windows/bin/suite_bench.exe "$@"
