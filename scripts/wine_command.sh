#!/bin/sh
# Prints the command that runs a Windows program under Wine, one word a
# line. The toolchain file (tests, test discovery) and wine_env.sh (prefix,
# suite, bench) both take it from here. Without wine64 it prints nothing and
# exits with 1.
#
# Wine maps its shared user data at one fixed address. In a randomised
# address space something else sometimes sits there already, and the
# program dies as it starts ("failed to map the shared user data"; inside
# Wine, CreateProcessW fails with error 1359), about one start in a few
# thousand. Without randomisation (setarch -R, where the system allows it)
# every start gets the same layout, and the programs a test starts inherit
# the setting.
wine64=/usr/lib/wine/wine64
[ -x "$wine64" ] || wine64=$(command -v wine64) || exit 1
if setarch -R true 2>/dev/null; then printf '%s\n' setarch -R; fi
printf '%s\n' "$wine64"
