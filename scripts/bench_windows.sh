#!/usr/bin/env bash
# The suite's benchmark for the Windows build, run under Wine: whole suite
# runs on 1 and 2 threads, bare `vorn hook-check` runs, and bare starts of
# the tool and of a trivial Windows program, all in the same run. Wine makes
# every process start slow, so only the ratios mean anything. The argument
# is the number of runs.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine_env.sh
wine_build_and_start suite_bench
"${WINE[@]}" build/windows/bin/suite_bench.exe "$@"
