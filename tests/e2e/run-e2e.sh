#!/usr/bin/env bash
# End-to-end test of the real velmora-helper executable: a private X server,
# session bus and accessibility bus, the demo service on a free loopback port
# (and a service that never answers, and mitmdump as an attacker in front of
# it), and real mouse clicks, key presses and accessible actions on the widgets
# the accessibility tree reports.
#
# Usage: tests/e2e/run-e2e.sh path/to/velmora-helper
# Artefacts (program stderr, service and mitmdump logs, the screenshots of the
# attacked roads, on failure a screenshot and the accessibility tree) go to
# e2e-artifacts/ next to the binary.
# The last line is "e2e: N passed, M failed"; the exit status is 0 only when
# every check passed.
set -euo pipefail

if [[ $# -ne 1 ]]; then
    echo "usage: $0 path/to/velmora-helper" >&2
    exit 2
fi
binary=$(readlink -f -- "$1")
if [[ ! -x "$binary" ]]; then
    echo "error: $1 is not an executable file" >&2
    exit 2
fi

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
artefacts="$(dirname "$binary")/e2e-artifacts"

# The accessibility bindings come with Debian's own interpreter, whatever
# other python3 comes first on PATH.
python=/usr/bin/python3
missing=()
for tool in Xvfb xdotool xclip xprop xwininfo import convert dbus-daemon dbus-send mitmdump \
    minisign "$python"; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
[[ -x /usr/libexec/at-spi-bus-launcher ]] || missing+=(at-spi-bus-launcher)
if [[ ${#missing[@]} -eq 0 ]] && ! "$python" -c 'import pyatspi' 2>/dev/null; then
    missing+=(python3-pyatspi)
fi
if [[ ${#missing[@]} -ne 0 ]]; then
    echo "error: missing ${missing[*]}; scripts/install-deps.sh test installs them" >&2
    exit 2
fi

# Built with the tests, beside the program: it holds up a host-name lookup or
# a picture's decoding for the roads that close the program meanwhile.
slowdown="$(dirname "$binary")/libvelmora_slowdown.so"
if [[ ! -f "$slowdown" ]]; then
    echo "error: $slowdown is missing; build with -DBUILD_TESTING=ON" >&2
    exit 2
fi

rm -rf -- "$artefacts"
mkdir -p -- "$artefacts"
work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-e2e.XXXXXX")

# The driver stops everything it starts. It runs under timeout(1), which leads
# a process group of its own: a signal to that group reaches the driver even
# when timeout itself is gone. Should the driver be killed outright, the ids
# it has not reaped yet are still listed in $work/pids (a negative id is a
# process group); they are ended here.
group=""
cleanup() {
    local status=$?
    trap - EXIT INT TERM HUP
    if [[ -n "$group" ]] && kill -0 -- "-$group" 2>/dev/null; then
        kill -TERM -- "-$group" 2>/dev/null || true
        for _ in $(seq 150); do
            kill -0 -- "-$group" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL -- "-$group" 2>/dev/null || true
    fi
    if [[ -s "$work/pids" ]]; then
        local id
        while read -r id; do
            [[ "$id" =~ ^-?[0-9]+$ ]] && kill -TERM -- "$id" 2>/dev/null || true
        done <"$work/pids"
        sleep 1
        while read -r id; do
            [[ "$id" =~ ^-?[0-9]+$ ]] && kill -KILL -- "$id" 2>/dev/null || true
        done <"$work/pids"
    fi
    rm -rf -- "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# The driver bounds every single wait; this bounds the whole run.
timeout --kill-after=10 110 "$python" "$here/e2e_driver.py" \
    --binary "$binary" --demo "$root/demo" --work "$work" --artefacts "$artefacts" \
    --slowdown "$slowdown" &
group=$!
status=0
wait "$group" || status=$?
case $status in
    124) echo "error: the end-to-end run did not finish within 110 s; see $artefacts" >&2 ;;
    137) echo "error: the end-to-end driver was killed; see $artefacts" >&2 ;;
esac
exit "$status"
