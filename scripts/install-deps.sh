#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs, when they are missing.
# Usage: scripts/install-deps.sh run|test
# As root it installs them; otherwise it prints the apt-get line and stops.
set -euo pipefail

run_packages=(build-essential cmake ninja-build qtbase5-dev zlib1g-dev fonts-noto-cjk
              qttranslations5-l10n python3)
test_packages=(xvfb xauth xdotool x11-utils xclip imagemagick
               dbus dbus-daemon at-spi2-core python3-pyatspi
               clang-14 libclang-rt-14-dev clang-format
               dpkg-dev file lintian appstream desktop-file-utils man-db)

case "${1:-run}" in
    run) wanted=("${run_packages[@]}") ;;
    test) wanted=("${run_packages[@]}" "${test_packages[@]}") ;;
    *) echo "usage: $0 run|test" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
    echo "These Debian packages are missing: ${missing[*]}" >&2
    echo "Install them as root, then run this command again:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y ${wanted[*]}" >&2
    exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${wanted[@]}" >/dev/null
