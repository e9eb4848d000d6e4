#!/usr/bin/env bash
# Builds the Windows suite and the Windows stand-in vorn tool with MinGW-w64,
# then runs the suite under Wine. Extra arguments go to the suite, as with
# scripts/run_suite.sh; the exit status is the suite's.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine_env.sh
wine_build_and_start hook_chain vorn
status=0
"${WINE[@]}" build/windows/bin/hook_chain.exe "$@" || status=$?
exit "$status"
