#!/usr/bin/env bash
# Runs a program of the Windows cross build under wine: PROGRAM.exe [ARGS...]. The wine prefix is
# the build's own (DEMO_WINEPREFIX, else a folder "wine" beside the program), made on first use;
# wine's own messages are kept quiet and it looks for no sound device or display it is not given.
set -euo pipefail
prog=$1
shift
export WINEPREFIX=${DEMO_WINEPREFIX:-$(cd "$(dirname "$prog")" && pwd)/wine}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w
fi
exec wine "$prog" "$@"
