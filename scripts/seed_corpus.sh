#!/usr/bin/env bash
# Fills a fuzz corpus from the machine's terminfo database:
#   fuzz_terminfo_parse: the compiled entries themselves;
#   fuzz_tparm: capability strings of common entries, behind a header that
#   gives them the parameters 1 and 7.
set -euo pipefail
target=${1:?target name}
dir=${2:?corpus directory}
mkdir -p "$dir"
databases=(/usr/share/terminfo /lib/terminfo /etc/terminfo)

case $target in
  fuzz_terminfo_parse)
    for db in "${databases[@]}"; do
      [[ -d $db ]] || continue
      find "$db" -type f -exec cp -t "$dir" {} +
    done
    ;;
  fuzz_tparm)
    command -v infocmp >/dev/null || exit 0
    header='\002\000\001\000\000\000\000\007\000\000\000'
    for term in xterm-256color xterm vt100 vt220 linux screen screen-256color tmux-256color \
                rxvt-unicode-256color putty-256color tt52 dg+color wy350 tek4107 ansi cygwin; do
      infocmp -1 -x "$term" 2>/dev/null | grep -E '^	[A-Za-z0-9_]+=' | while IFS= read -r line; do
        value=${line#*=}
        value=${value%,}
        # terminfo escapes to printf %b ones; ^X stays as it is.
        value=$(printf '%s' "$value" | sed -e 's/\\[Ee]/\\033/g' -e 's/\\\([0-7][0-7][0-7]\)/\\0\1/g' \
          -e 's/\\,/,/g' -e 's/\\:/:/g' -e 's/\\^/^/g' -e 's/\\s/ /g' -e 's/\\l/\\n/g')
        name=${line%%=*}
        name=${name#$'\t'}
        printf "$header%b" "$value" > "$dir/seed-$term-$name"
      done
    done
    ;;
  *)
    ;;
esac
