#!/usr/bin/env bash
# The windows stage: the program cross-built for 64-bit Windows and tried
# under Wine, without a Windows machine.
#   1. the toolchain (scripts/windows/build-toolchain.sh; built once, then
#      reused), and the script's checks: a changed source file refused by
#      name, two runs started together taking turns
#   2. the cross build with the same warnings as on Linux, none allowed
#   3. the .exe: GUI subsystem, IDI_ICON1, the version information and the
#      application manifest, read back
#   4. every Qt Test suite under Wine (ctest, CMAKE_CROSSCOMPILING_EMULATOR)
#   5. the installer and the portable .zip (cpack), signed with a throwaway
#      certificate this stage makes and time-stamped by a time-stamp
#      authority of its own on 127.0.0.1, and the signatures verified; an
#      older version's installer made from the same build (cpack again)
#   6. under Wine on its own Xvfb: silent install, the OpenSSL shipped, the
#      road by keyboard from the Start-menu shortcut, a signed service and a
#      version list changed after signing (the demo's key), installing and
#      uninstalling while the helper runs, the window at 100 to 200 %, the
#      error box, silent uninstall, the upgrade from the older version, an
#      installer without rights to its folder (tests/windows/wine_e2e.py)
# Usage: tests/windows/run-windows-stage.sh [build-dir]   (default: build-windows)
# VELMORA_WINDOWS_SCREENSHOTS=docs also writes docs/windows-*.png.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$root/build-windows}
artefacts="$build/windows-artifacts"
passed=0
failed=0

check() { # description, then the command that must succeed
    local what=$1
    shift
    if "$@" >>"$artefacts/checks.log" 2>&1; then
        passed=$((passed + 1))
        echo "ok   $what"
    else
        failed=$((failed + 1))
        echo "FAIL $what (see $artefacts/checks.log)"
    fi
}
finish() {
    echo "windows: $passed passed, $failed failed"
    [[ $failed -eq 0 ]]
    exit
}
fatal() {
    failed=$((failed + 1))
    echo "FAIL $*"
    finish
}

mkdir -p "$artefacts"
: >"$artefacts/checks.log"
work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-windows.XXXXXX")
cleanup() {
    [[ -n "${tsa:-}" ]] && kill "$tsa" 2>/dev/null
    [[ -n "${xvfb:-}" ]] && kill "$xvfb" 2>/dev/null
    [[ -n "${WINEPREFIX:-}" ]] && wineserver -k 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# 1. The toolchain.
started=$(date +%s)
# scripts/test.sh may have started the toolchain's build already, in the
# background; the script's own lock makes this wait for it, then find it done.
if ! toolchain=$("$root/scripts/windows/build-toolchain.sh" 2>"$artefacts/toolchain.log" | tail -n 1) ||
    [[ ! -d "$toolchain" ]]; then
    tail -n 40 "$artefacts/toolchain.log"
    fatal "the Windows toolchain could not be built (log: $artefacts/toolchain.log)"
fi
echo "toolchain: $toolchain ($(($(date +%s) - started)) s)"

# The toolchain script's own checks, on copies of its cache (hard links; a
# changed file is a new file, never the cache's): a source file changed after
# its download is refused by name, and two runs started together take turns.
cache=$(dirname "$toolchain")
copy_cache() {
    mkdir -p "$1" && cp -al "$cache/sources" "$1/sources" && cp -al "$toolchain" "$1/"
}
copy_cache "$work/cache-changed"
changed=$(find "$work/cache-changed/sources" -name 'zlib_*.orig.tar.*' ! -name '*.asc' | head -n 1)
if [[ -n "$changed" ]]; then
    cp "$changed" "$changed.new"
    printf 'x' | dd of="$changed.new" bs=1 seek=4096 conv=notrunc status=none
    mv "$changed.new" "$changed"
fi
VELMORA_WINDOWS_CACHE="$work/cache-changed" "$root/scripts/windows/build-toolchain.sh" \
    >"$work/changed.out" 2>"$work/changed.err"
changed_status=$?
cat "$work/changed.err" >>"$artefacts/checks.log"
grep 'refused' "$work/changed.err"
check "a source file changed after its download is refused, by its name" \
    bash -c "[[ -n '$changed' && $changed_status -ne 0 && ! -s '$work/changed.out' ]] &&
        grep -qF 'refused: $changed does not match' '$work/changed.err'"
copy_cache "$work/cache-shared"
for run in 1 2; do
    VELMORA_WINDOWS_CACHE="$work/cache-shared" "$root/scripts/windows/build-toolchain.sh" \
        >"$work/together-$run.out" 2>"$work/together-$run.err" &
done
wait
cat "$work"/together-*.err >>"$artefacts/checks.log"
check "two toolchain runs started together: one waits for the other, both find it built" \
    bash -c "[[ \$(grep -l 'waiting for it to end' '$work'/together-*.err | wc -l) -eq 1 ]] &&
        [[ \$(tail -n 1 '$work/together-1.out') == '$work/cache-shared/$(basename "$toolchain")' ]] &&
        [[ \$(tail -n 1 '$work/together-2.out') == '$work/cache-shared/$(basename "$toolchain")' ]]"
rm -rf "$work/cache-changed" "$work/cache-shared"

# The OpenSSL the installer must ship at least: the newest source the archive
# offers (3.0.20-1~deb12u2 → 3.0.20).
openssl_source=$("$root/scripts/windows/build-toolchain.sh" --versions 2>>"$artefacts/toolchain.log" |
    sed -n 's/^openssl //p')
openssl_newest=${openssl_source#*:}
openssl_newest=${openssl_newest%%-*}
[[ -n "$openssl_newest" ]] || fatal "build-toolchain.sh --versions named no openssl version"
echo "newest openssl source: $openssl_source"

# 2. The cross build, signed with a certificate made for this run, and time-
# stamped by an authority of this stage's own.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Velmora Helper test signing" \
    -keyout "$work/key.pem" -out "$work/certificate.pem" >/dev/null 2>&1 ||
    fatal "a throwaway signing certificate could not be made"
/usr/bin/python3 "$root/tests/windows/timestamp_authority.py" "$work/tsa" >"$work/tsa-url" \
    2>"$artefacts/tsa.log" &
tsa=$!
for _ in $(seq 100); do [[ -s "$work/tsa-url" ]] && break; sleep 0.1; done
[[ -s "$work/tsa-url" ]] || fatal "the time-stamp authority did not start (log: $artefacts/tsa.log)"
tsa_url=$(head -n 1 "$work/tsa-url")
if ! cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DVELMORA_WINDOWS_TOOLCHAIN="$toolchain" \
    -DVELMORA_SIGN_CERTIFICATE="$work/certificate.pem" -DVELMORA_SIGN_KEY="$work/key.pem" \
    -DVELMORA_SIGN_TIMESTAMP_URL="$tsa_url" >"$artefacts/configure.log" 2>&1; then
    tail -n 40 "$artefacts/configure.log"
    fatal "cmake could not configure the Windows build"
fi
# Every object again, so that every warning is seen.
cmake --build "$build" --target clean >/dev/null 2>&1
if ! cmake --build "$build" >"$artefacts/build.log" 2>&1; then
    grep -E 'error|Error' "$artefacts/build.log" | head -n 40
    fatal "the Windows build failed (log: $artefacts/build.log)"
fi
check "the Windows build has no warnings" bash -c "! grep -n 'warning' '$artefacts/build.log'"

# 3. The program's file.
exe="$build/bin/velmora-helper.exe"
check "velmora-helper.exe is a GUI-subsystem program (subsystem 2)" \
    bash -c "x86_64-w64-mingw32-objdump -p '$exe' | grep -Eq '^Subsystem[[:space:]]+00000002'"
project_version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
check "velmora-helper.exe carries IDI_ICON1, its version information and its manifest" \
    bash -c "set -o pipefail; /usr/bin/python3 '$root/tests/windows/check_resources.py' '$exe' \
        --version '$project_version' | tee '$artefacts/resources.txt'"
sed -n '/^manifest/,/<\/assembly>/p' "$artefacts/resources.txt"
# Without a time-stamp address the signature has none, and signing says so.
cp "$exe" "$work/unstamped.exe"
check "signing without a time-stamp address says the signature has none" \
    bash -c "'$root/scripts/windows/sign.sh' osslsigncode '$work/certificate.pem' '$work/key.pem' \
        '$work/unstamped.exe' | grep -q 'without a time stamp' &&
        osslsigncode verify -CAfile '$work/certificate.pem' -in '$work/unstamped.exe' |
        grep -q 'Timestamp is not available'"

# 4. The test suites under Wine, on a display of their own.
export WINEPREFIX="$work/wine-tests" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
Xvfb -displayfd 9 -screen 0 1280x800x24 -nolisten tcp 9>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
[[ -s "$work/display" ]] || fatal "Xvfb did not start"
export DISPLAY=":$(head -n 1 "$work/display")"
wine64=/usr/lib/wine/wine64
"$wine64" wineboot --init >/dev/null 2>&1
wineserver -w
# One Wine server for every test, rather than one each.
wineserver -p
# In a fresh prefix the first program ctest starts under Wine has been seen
# to hang until killed, and every later one to run: one short suite first,
# bounded, warms the prefix up (its result is not counted).
(cd "$build" && timeout 45 ctest -R '^tst_servicedocuments$') >"$artefacts/ctest-warm-up.log" 2>&1
# One at a time: the suites' windows share one display, and the keyboard focus.
(cd "$build" && ctest --output-on-failure --no-tests=error) >"$artefacts/ctest.log" 2>&1
ctest_status=$?
grep -E '^ *[0-9]+/[0-9]+ Test|tests passed|tests failed|SKIP' "$artefacts/ctest.log"
check "every Qt Test suite passes under Wine" test "$ctest_status" -eq 0
if [[ $ctest_status -ne 0 ]]; then
    # What failed and why, from the failing suites' TAP output, here where
    # the stage's own output is read.
    grep -a -A14 '^not ok' "$artefacts/ctest.log" |
        grep -a -E '^not ok|^  (message|wanted|found|at):|^--$' | head -n 80
fi
wineserver -k 2>/dev/null
wineserver -w

# 5. The installer and the portable .zip.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
installer="$build/velmora-helper-$version-win64.exe"
portable="$build/velmora-helper-$version-win64.zip"
rm -f "$installer" "$portable"
if ! (cd "$build" && cpack -G "NSIS;ZIP") >"$artefacts/cpack.log" 2>&1; then
    tail -n 40 "$artefacts/cpack.log"
    fatal "cpack could not make the installer (log: $artefacts/cpack.log)"
fi
check "cpack made $(basename "$installer")" test -s "$installer"
check "cpack made $(basename "$portable")" test -s "$portable"
unzip -Z1 "$portable" | sort >"$artefacts/portable-files.txt"
check "the .zip holds the program, the Qt DLLs, plugins, OpenSSL and translations, nothing else" \
    diff -u "$root/tests/windows/expected-files.txt" "$artefacts/portable-files.txt"
mkdir -p "$work/portable"
unzip -q "$portable" -d "$work/portable"
for signed in "$installer" "$work/portable/velmora-helper.exe"; do
    verified="$artefacts/verify-$(basename "$signed").txt"
    osslsigncode verify -CAfile "$work/certificate.pem" -TSA-CAfile "$work/tsa/tsa-ca.pem" \
        -in "$signed" >"$verified" 2>&1
    check "osslsigncode verify accepts $(basename "$signed") and its time stamp" \
        grep -q 'Timestamp Server Signature verification: ok' "$verified"
    grep -m 1 'Timestamp time' "$verified" | sed "s|^[[:space:]]*|$(basename "$signed"): |"
done
check "the .zip's DLLs are stripped" bash -c "! x86_64-w64-mingw32-objdump -h '$work/portable/'*.dll | grep -q '\.debug_'"
ls -l "$installer" "$portable" | awk '{print "size: " $5 " " $NF}'

# An older version's installer from the same build: cpack once more with
# another version, and stand-ins for files that version shipped and this one
# does not (an OpenSSL 1.1 and a plugin folder), for the upgrade under Wine.
older_version=0.9.0
stale_files="libcrypto-1_1-x64.dll,libssl-1_1-x64.dll,bearer/qgenericbearer.dll"
cat >"$work/older-files.cmake" <<EOF
foreach(name IN ITEMS ${stale_files//,/ })
    file(WRITE "\${CPACK_TEMPORARY_INSTALL_DIRECTORY}/\${name}" "a file version $older_version shipped\n")
endforeach()
EOF
started=$(date +%s)
older_installer="$work/older/velmora-helper-$older_version-win64.exe"
if ! (cd "$build" && cpack -G NSIS -D CPACK_PACKAGE_VERSION=$older_version \
    -D CPACK_VELMORA_VERSION_QUAD=$older_version.0 \
    -D CPACK_PACKAGE_FILE_NAME=velmora-helper-$older_version-win64 \
    -D CPACK_PACKAGE_DIRECTORY="$work/older" \
    -D "CPACK_PRE_BUILD_SCRIPTS=$work/older-files.cmake;$root/packaging/windows/ListInstalledFiles.cmake;$root/packaging/windows/SignProgram.cmake") \
    >"$artefacts/cpack-older.log" 2>&1; then
    tail -n 40 "$artefacts/cpack-older.log"
    fatal "cpack could not make the older version's installer (log: $artefacts/cpack-older.log)"
fi
check "cpack made the $older_version installer from the same build ($(($(date +%s) - started)) s)" \
    test -s "$older_installer"

# 6. Under Wine, as a user: a fresh prefix for the installer. Wine looks host
# names up with the host's getaddrinfo: the library that holds one up is built
# for the host and preloaded into Wine.
slowdown="$work/libvelmora_slowdown.so"
g++ -std=c++17 -O2 -Wall -Wextra -shared -fPIC -o "$slowdown" "$root/tests/support/slowdown.cpp" \
    -ldl >>"$artefacts/checks.log" 2>&1 || fatal "the slowdown library could not be built"
# What holds one of the installed files open while an installer runs.
holdfile="$work/holdfile.exe"
x86_64-w64-mingw32-gcc -municode -O2 -Wall -Wextra -Werror -o "$holdfile" \
    "$root/tests/windows/holdfile.c" >>"$artefacts/checks.log" 2>&1 ||
    fatal "holdfile.exe could not be built"
export WINEPREFIX="$work/wine-user"
"$wine64" wineboot --init >/dev/null 2>&1
wineserver -w
kill "$xvfb" 2>/dev/null
xvfb=
screenshots=()
[[ -n "${VELMORA_WINDOWS_SCREENSHOTS:-}" ]] && screenshots=(--screenshots "$VELMORA_WINDOWS_SCREENSHOTS")
/usr/bin/python3 "$root/tests/windows/wine_e2e.py" --installer "$installer" --version "$version" \
    --demo "$root/demo" --artefacts "$artefacts" "${screenshots[@]}" \
    --uninstaller-check "$work/certificate.pem" --tsa-ca "$work/tsa/tsa-ca.pem" \
    --older-installer "$older_installer" --older-version "$older_version" \
    --stale-files "$stale_files" --openssl-version "$openssl_newest" \
    --openssl-dlls "$toolchain/openssl/bin" --slowdown "$slowdown" --holdfile "$holdfile" | tee "$artefacts/wine-e2e.log"
e2e_passed=$(sed -n 's/^wine-e2e: \([0-9]*\) passed, \([0-9]*\) failed$/\1/p' "$artefacts/wine-e2e.log")
e2e_failed=$(sed -n 's/^wine-e2e: \([0-9]*\) passed, \([0-9]*\) failed$/\2/p' "$artefacts/wine-e2e.log")
passed=$((passed + ${e2e_passed:-0}))
failed=$((failed + ${e2e_failed:-1}))
finish
