#!/usr/bin/env bash
# Builds the Windows suite and the Windows stand-in vorn tool with MinGW-w64,
# then runs the suite under Wine. Extra arguments go to the suite, as with
# scripts/run_suite.sh; the exit status is the suite's.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup_windows.sh
source scripts/wine_env.sh
cmake --preset windows >/dev/null
wine_env_init "$PWD/build/windows"
cmake --build --preset windows --target hook_chain vorn
wine_env_start
trap wine_env_stop EXIT
status=0
"$WINE64" build/windows/bin/hook_chain.exe "$@" || status=$?
exit "$status"
