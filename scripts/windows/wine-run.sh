#!/usr/bin/env bash
# Runs a Windows program under Wine, quietly and without asking anything:
#   scripts/windows/wine-run.sh program.exe [arguments...]
# ctest uses it for every test of a Windows build (CMAKE_CROSSCOMPILING_EMULATOR).
#
# WINEPREFIX names the Wine prefix to use; tests/windows/run-windows-stage.sh
# makes a fresh one per run. Without it, a throwaway prefix is made for this
# one program and removed afterwards (slow: Wine sets a prefix up first).
#
# Wine hands no QT_* variable on to Windows programs (so that a host's Qt
# settings never reach a Windows Qt): the ones set here, such as the tests'
# QT_QPA_PLATFORM=offscreen, are set again inside, through cmd.
# The exit status is the program's.
set -euo pipefail

export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
export WINEDEBUG=${WINEDEBUG:--all}
wine=/usr/lib/wine/wine64
[[ -x "$wine" ]] || wine=$(command -v wine64 || command -v wine || true)
[[ -n "$wine" ]] || { echo "wine-run.sh: wine is not installed" >&2; exit 127; }
[[ $# -ge 1 ]] || { echo "usage: $0 program.exe [arguments...]" >&2; exit 2; }

if [[ -z "${WINEPREFIX:-}" ]]; then
    WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/velmora-wine.XXXXXX")
    export WINEPREFIX
    trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
    "$wine" wineboot --init >/dev/null 2>&1
fi

settings=()
while IFS= read -r -d '' variable; do
    settings+=("set $variable&&")
done < <(env -0 | grep -z '^QT_' || true)

status=0
if [[ ${#settings[@]} -eq 0 ]]; then
    "$wine" "$@" || status=$?
else
    # cmd takes one command line: the program and its arguments must not need
    # quoting, which holds for the build tree's tests.
    for word in "$@"; do
        if [[ "$word" =~ [[:space:]\"\&\|\<\>\^] ]]; then
            echo "wine-run.sh: cannot pass \"$word\" through cmd with QT_* settings" >&2
            exit 2
        fi
    done
    program=$(WINEDEBUG=-all winepath -w "$1")
    shift
    "$wine" cmd /c "${settings[*]} $program $*" || status=$?
fi
exit "$status"
