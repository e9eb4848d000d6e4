# Sourced by the scripts that run the Windows build under Wine. Wine's
# background services inherit the output of whatever starts its server, so
# every Wine command here has its output sent elsewhere, and the server is
# started before the tests, outside their pipes.
#   wine_env_init <build dir>  settings for that build's own prefix; creates
#                              the prefix in the background when missing or
#                              made with older settings (wine_env_settings);
#                              sets WINE, the command that runs a program
#                              (wine_command.sh, which the toolchain file
#                              also reads)
#   wine_env_start             waits for the prefix, starts the server
#   wine_env_stop              ends the server and everything under it
#   wine_build_and_start [--preset <name>] <target>...
#                              sets up and configures the cross build (the
#                              windows preset unless named), builds the
#                              targets while the prefix is made, starts the
#                              server, and stops it when the script exits;
#                              sets wine_build_dir to the build's folder.
#                              A server of an earlier build is stopped first.

# The one place that writes the prefix's settings; the version in the
# prefix's .ready file says which settings it was made with.
wine_env_prefix_version=2
wine_env_settings() {
  # A crash ends the program at once with its status, as the error mode and
  # job limits the programs set make it end on Windows; Wine ignores both,
  # and its crash dialog (winedbg) can keep the crashed program, and so
  # whoever waits for it, from ending.
  "${WINE[@]}" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f
}

wine_env_init() {
  export WINEPREFIX=$1/wineprefix
  # The environment the toolchain file gives the tests, from the same file.
  set -a
  source "$(dirname "${BASH_SOURCE[0]}")/../cmake/wine.env"
  set +a
  local words
  words=$(sh "$(dirname "${BASH_SOURCE[0]}")/wine_command.sh") || {
    echo "wine: no wine64 found" >&2
    return 1
  }
  mapfile -t WINE <<<"$words"
  wine_env_boot_pid=
  if [[ $(cat "$WINEPREFIX/.ready" 2>/dev/null) != "$wine_env_prefix_version" ]]; then
    mkdir -p "$1"
    ( rm -rf "$WINEPREFIX" &&
      "${WINE[@]}" wineboot --init && wine_env_settings && wineserver -w &&
      echo "$wine_env_prefix_version" >"$WINEPREFIX/.ready"
    ) </dev/null >"$1/wineprefix.log" 2>&1 &
    wine_env_boot_pid=$!
  fi
}

wine_env_start() {
  if [[ -n $wine_env_boot_pid ]]; then
    wait "$wine_env_boot_pid" || { echo "wine: creating $WINEPREFIX failed, see its .log" >&2; return 1; }
  fi
  # Status 2 means a server already runs for this prefix: that one serves.
  wineserver -p </dev/null >/dev/null 2>&1 || true
  "${WINE[@]}" cmd /c exit </dev/null >/dev/null 2>&1
}

wine_env_stop() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
}

# Adds wine_env_stop to the EXIT trap of the script that sources this file,
# after whatever that script had set there itself.
wine_env_stop_on_exit() {
  local current
  current=$(trap -p EXIT)
  [[ $current == *wine_env_stop* ]] && return 0
  if [[ -n $current ]]; then
    eval "set -- $current"
    trap "$3"$'\n'wine_env_stop EXIT
  else
    trap wine_env_stop EXIT
  fi
}

wine_build_and_start() {
  local preset=windows
  if [[ ${1:-} == --preset ]]; then
    preset=$2
    shift 2
  fi
  local crt=msvcrt
  [[ $preset == *ucrt* ]] && crt=ucrt
  bash scripts/setup_windows.sh "$crt"
  cmake --preset "$preset" >/dev/null
  if [[ -n ${wine_build_dir:-} ]]; then wine_env_stop; fi
  wine_build_dir=$PWD/build/$preset
  wine_env_init "$wine_build_dir"
  wine_env_stop_on_exit
  cmake --build --preset "$preset" --target "$@"
  wine_env_start
}
