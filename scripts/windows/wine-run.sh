#!/usr/bin/env bash
# Runs a Windows program under Wine, quietly and without asking anything:
#   scripts/windows/wine-run.sh program.exe [arguments...]
# ctest uses it for every test of a Windows build (CMAKE_CROSSCOMPILING_EMULATOR).
#
# WINEPREFIX names the Wine prefix to use; scripts/windows/run-windows-tests.sh
# makes a fresh one per run. Without it, a throwaway prefix is made for this
# one program and removed afterwards (slow: Wine sets a prefix up first).
# The exit status is the program's.
set -euo pipefail

# No Mono or Gecko installer prompts, no menu entries on the host, no noise.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
export WINEDEBUG=${WINEDEBUG:--all}
wine=$(command -v wine64 || command -v wine || true)
[[ -n "$wine" ]] || { echo "wine-run.sh: wine is not installed" >&2; exit 127; }
# Debian's wine64 lives outside PATH.
[[ -x /usr/lib/wine/wine64 ]] && wine=/usr/lib/wine/wine64

if [[ -z "${WINEPREFIX:-}" ]]; then
    WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/velmora-wine.XXXXXX")
    export WINEPREFIX
    trap 'WINEPREFIX="$WINEPREFIX" wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
    "$wine" wineboot --init >/dev/null 2>&1
fi

status=0
"$wine" "$@" || status=$?
exit "$status"
