#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs, when they are missing.
# Usage: scripts/install-deps.sh run|windows|test
#   run      what building and running the program on Debian needs
#   windows  what the Windows cross build, its installer and Wine need, with a
#            deb-src entry for Debian's own source packages (Qt, zlib, OpenSSL)
#   test     all of it, and the test tools
# As root it installs them; otherwise it prints the apt-get line and stops.
set -euo pipefail

run_packages=(build-essential cmake ninja-build qtbase5-dev qtbase5-private-dev zlib1g-dev libsodium-dev
              fonts-noto-cjk qttranslations5-l10n python3)
test_packages=(xvfb xauth xdotool x11-utils xclip imagemagick
               dbus dbus-daemon at-spi2-core python3-pyatspi
               clang-14 libclang-rt-14-dev clang-format
               dpkg-dev file lintian appstream desktop-file-utils man-db
               minisign mitmproxy)
windows_packages=(g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64 nsis osslsigncode minisign
                  dpkg-dev openssl perl make autoconf automake libtool unzip python3-pefile
                  xvfb xauth xdotool x11-utils xclip imagemagick qttranslations5-l10n)

case "${1:-run}" in
    run) wanted=("${run_packages[@]}") ;;
    windows) wanted=("${run_packages[@]}" "${windows_packages[@]}") ;;
    test) wanted=("${run_packages[@]}" "${test_packages[@]}" "${windows_packages[@]}") ;;
    *) echo "usage: $0 run|windows|test" >&2; exit 2 ;;
esac

# The Windows toolchain is built from Debian's source packages: apt needs a
# deb-src entry for the same archive as the binary packages.
sources_dir=/etc/apt/sources.list.d
needs_sources=false
if [[ "${1:-run}" != run ]] &&
    ! grep -Eqs '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list "$sources_dir"/*.sources "$sources_dir"/*.list; then
    needs_sources=true
fi

missing=()
for package in "${wanted[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 && $needs_sources == false ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
    echo "These Debian packages are missing: ${missing[*]}" >&2
    echo "Install them as root, then run this command again:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y ${wanted[*]}" >&2
    $needs_sources && echo "and add a deb-src entry for Debian 12 to $sources_dir." >&2
    exit 1
fi

if $needs_sources; then
    if [[ -f "$sources_dir/debian.sources" ]]; then
        sed 's/^Types:.*/Types: deb-src/' "$sources_dir/debian.sources" >"$sources_dir/velmora-deb-src.sources"
    elif [[ -f /etc/apt/sources.list ]]; then
        sed -n 's/^deb \(.*debian.*\)/deb-src \1/p' /etc/apt/sources.list >"$sources_dir/velmora-deb-src.list"
    fi
    echo "Added a deb-src entry for Debian's source packages"
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${wanted[@]}" >/dev/null
