#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number
# of seconds (default 300), starting from a corpus seeded from the machine's
# terminfo database.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${JOBS:-$(nproc)}" --target fuzz_terminfo_parse fuzz_tparm
for target in build/fuzz/fuzz/fuzz_*; do
  [[ -x $target ]] || continue
  name=$(basename "$target")
  corpus=build/fuzz/corpus-$name
  mkdir -p "$corpus"
  bash scripts/seed_corpus.sh "$name" "$corpus"
  echo "== $name for ${seconds}s"
  # An input that fails is kept beside the corpus, not in the source tree. A
  # passing run shows its last lines; a failing one its whole report.
  log=build/fuzz/$name.log
  if ! "$target" -max_total_time="$seconds" -rss_limit_mb=2048 -artifact_prefix="build/fuzz/$name-" \
    "$corpus" >"$log" 2>&1; then
    cat "$log"
    echo "fuzz: $name failed; the input that failed is kept as build/fuzz/$name-*" >&2
    exit 1
  fi
  tail -n 3 "$log"
done
