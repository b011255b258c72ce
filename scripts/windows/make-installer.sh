#!/usr/bin/env bash
# Makes the Windows installer and the portable .zip of the helper, on Debian:
#
#   scripts/windows/make-installer.sh --base-url https://your.host/path --product-id 1234 \
#       [--signing-key minisign.pub|RW...] [--company "Your Company"] \
#       [--certificate cert.pem --key key.pem] \
#       [--timestamp-url http://timestamp.your-ca.example/] [--build DIR]
#
# Installs what is missing (as root), builds the Windows toolchain the first
# time (about 45 minutes; later runs reuse it), cross-builds the program in
# Release and runs cpack. With a certificate and its key (PEM) the program,
# the uninstaller and the installer are Authenticode-signed; without, they are
# unsigned and the build says so. With --timestamp-url (or
# VELMORA_SIGN_TIMESTAMP_URL) each signature gets an RFC 3161 time stamp from
# that authority, so it stays valid after the certificate has expired;
# without, the build says the signatures have none. Prints the two files it
# made.
#
# --signing-key is the minisign public key that signs the service's files (the
# file minisign.pub, or its second line): the program then accepts only files
# with a valid signature by it.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build="$root/build-windows-release"
settings=()
usage() { sed -n '2,22p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2; exit 2; }
while [[ $# -gt 0 ]]; do
    [[ $# -ge 2 ]] || usage
    case $1 in
        --base-url) settings+=(-DVELMORA_DEFAULT_BASE_URL="$2") ;;
        --product-id) settings+=(-DVELMORA_PRODUCT_ID="$2") ;;
        --signing-key)
            if [[ -f "$2" ]]; then
                settings+=(-DVELMORA_SIGNING_KEY="$(sed -n 2p "$2")")
            else
                settings+=(-DVELMORA_SIGNING_KEY="$2")
            fi ;;
        --company) settings+=(-DVELMORA_COMPANY="$2") ;;
        --certificate) settings+=(-DVELMORA_SIGN_CERTIFICATE="$(realpath "$2")") ;;
        --key) settings+=(-DVELMORA_SIGN_KEY="$(realpath "$2")") ;;
        --timestamp-url) settings+=(-DVELMORA_SIGN_TIMESTAMP_URL="$2") ;;
        --build) build=$(realpath -m "$2") ;;
        *) usage ;;
    esac
    shift 2
done

"$root/scripts/install-deps.sh" windows
toolchain=$("$root/scripts/windows/build-toolchain.sh" | tail -n 1)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DVELMORA_WINDOWS_TOOLCHAIN="$toolchain" "${settings[@]}"
cmake --build "$build"
(cd "$build" && cpack -G "NSIS;ZIP")
ls -l "$build"/velmora-helper-*-win64.exe "$build"/velmora-helper-*-win64.zip
