#!/usr/bin/env bash
# Fails when one of our C++ sources is not formatted as .clang-format says,
# and names each such file. The formatter's version is fixed: another version
# formats differently. `clang-format-14 -i FILE...` formats files in place.
set -euo pipefail
cd "$(dirname "$0")/.."
format=clang-format-14
source scripts/install_missing.sh
install_missing check_format "$format"

# Tracked files and new ones not ignored; a file deleted but not yet
# committed is skipped.
check_files() {
  local f tmp status=0
  tmp=$(mktemp)
  for f; do
    [[ -f $f ]] || continue
    if ! "$format" --style=file "$f" >"$tmp"; then
      echo "check_format: $format failed on $f" >&2
      status=255
    elif ! cmp -s "$tmp" "$f"; then
      echo "$f"
    fi
  done
  rm -f "$tmp"
  return "$status"
}
export -f check_files
export format
unformatted=$(git ls-files -z --cached --others --exclude-standard -- '*.cc' '*.h' '*.cpp' |
  xargs -0 -r -n 16 -P "${JOBS:-$(nproc)}" bash -c 'check_files "$@"' check_files | sort -u)
if [[ -n $unformatted ]]; then
  echo "check_format: not formatted as .clang-format says:"
  echo "$unformatted" | sed 's/^/  /'
  echo "check_format: format them with: $format -i FILE..."
  exit 1
fi
echo "check_format: all C++ sources formatted"
