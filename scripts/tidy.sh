#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over our C++ sources, with
# the compile commands of the release build, and fails on any finding. A
# finding is named once, though one in a header shows in every file that
# includes it. Arguments: the files to check instead of all of them.
#
# --windows first: the Windows half instead, read as the MinGW target, with
# the commands of the windows-clang build (clang's own target and MinGW's
# headers): the files only that build compiles, and the files with code
# only for Windows. Needs the Windows dependencies (setup_windows.sh).
#
# clang-tidy 15, not Debian's default 14: 14 cannot read GCC 12's
# std::source_location, which the runner and the suite use.
set -euo pipefail
cd "$(dirname "$0")/.."
tidy=clang-tidy-15
source scripts/install_missing.sh
install_missing tidy "$tidy"

build=release
if [[ ${1:-} == --windows ]]; then
  shift
  build=windows-clang
fi

# Configuring writes build/<preset>/compile_commands.json; nothing needs to
# be built, as no source is generated.
cmake --preset release >/dev/null
[[ $build == release ]] || cmake --preset "$build" >/dev/null
if (($#)); then
  files=("$@")
elif [[ $build != release ]]; then
  mapfile -t files < <(
    sort -u <(comm -13 <(jq -r '.[].file' build/release/compile_commands.json | sort -u) \
                       <(jq -r '.[].file' "build/$build/compile_commands.json" | sort -u)) \
            <(jq -r '.[].file' "build/$build/compile_commands.json" | sort -u |
              xargs grep -l -E '_WIN32|SELFTESTS_ON_WINDOWS'))
else
  # The fuzz targets are not part of the release build: their commands are
  # taken from the nearest file that is.
  mapfile -t files < <(jq -r '.[].file' build/release/compile_commands.json | sort -u;
                       git ls-files --cached --others --exclude-standard -- 'fuzz/*.cc')
fi

out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
status=0
printf '%s\0' "${files[@]}" |
  xargs -0 -n 4 -P "${JOBS:-$(nproc)}" "$tidy" -p "build/$build" --quiet \
    --extra-arg=-Wno-unknown-warning-option >"$out" 2>"$err" || status=$?

# clang-tidy's findings (and compiler errors), each once, in file order.
findings=$(grep -E '^[^ ].*:[0-9]+:[0-9]+: (warning|error): .*\[[A-Za-z0-9.,-]+\]$' "$out" |
  sed -e "s|^$PWD/||" -e 's/,-warnings-as-errors\]$/]/' | sort -t: -k1,1 -k2,2n -k3,3n -u || true)
if [[ -n $findings ]]; then
  echo "$findings"
  echo "tidy: $(wc -l <<<"$findings") findings in $(cut -d: -f1 <<<"$findings" | sort -u | wc -l) files"
  exit 1
fi
if ((status)); then
  echo "tidy: clang-tidy failed without a finding:" >&2
  cat "$err" >&2
  exit 1
fi
echo "tidy: no findings in ${#files[@]} files"
