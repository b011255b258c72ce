#!/usr/bin/env bash
# Builds the Debian package and checks it as a user's machine would meet it:
# its contents and control fields, lintian (any error fails; warnings are
# printed), the packaged AppStream metainfo and desktop entry, installing it
# with apt-get, starting the installed program from the desktop entry's Exec
# line under a private Xvfb against the demo service until its window shows,
# closing it, then removing and purging the package and checking that none of
# its files is left behind.
#
# Usage: tests/package/run-package-check.sh [build-dir]      (default: build/)
# Needs root (it installs and removes the package) on Debian 12, after
# scripts/install-deps.sh test. The build directory is configured like
# scripts/test.sh does when it is not configured yet, then built.
# Artefacts (contents listing, control fields, lintian and appstreamcli output,
# apt logs, the program's output, a screenshot) go to <build-dir>/package-artifacts/.
# The package is never left installed, also when a check fails or the run is
# interrupted. The last line is "package: N passed, M failed".
set -euo pipefail
umask 022

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(readlink -m -- "${1:-$root/build}")
artefacts="$build/package-artifacts"
package=velmora-helper
python=/usr/bin/python3

passed=0
ok() {
    passed=$((passed + 1))
    printf '  ok  %s\n' "$1"
}
fail() {
    echo "FAILED: $*" >&2
    exit 1
}

if [[ $(id -u) -ne 0 ]]; then
    echo "error: the package check installs and removes $package, so it runs as root" >&2
    exit 2
fi
missing=()
for tool in cmake cpack dpkg-deb dpkg-query apt-get lintian appstreamcli desktop-file-validate \
    man Xvfb xdotool xwininfo xprop "$python"; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
if [[ ${#missing[@]} -ne 0 ]]; then
    echo "error: missing ${missing[*]}; scripts/install-deps.sh test installs them" >&2
    exit 2
fi

package_status() { dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true; }
case $(package_status) in
    "" | not-installed) ;;
    *)
        echo "error: $package is already installed ($(package_status)); this check would" \
            "replace and then remove it. Remove it first: apt-get purge $package" >&2
        exit 2
        ;;
esac

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-package.XXXXXX")
installed_here=0
starter=""
apt_options=(-y -q -o DPkg::Lock::Timeout=300)
export DEBIAN_FRONTEND=noninteractive

cleanup() {
    local status=$?
    trap - EXIT INT TERM HUP
    if [[ -n "$starter" ]] && kill -0 "$starter" 2>/dev/null; then
        kill -TERM "$starter" 2>/dev/null || true
        for _ in $(seq 50); do
            kill -0 "$starter" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$starter" 2>/dev/null || true
    fi
    if [[ $installed_here -eq 1 ]]; then
        case $(package_status) in
            "" | not-installed) ;;
            *)
                echo "purging $package, which this check installed"
                apt-get purge "${apt_options[@]}" "$package" >>"$artefacts/apt-cleanup.log" 2>&1 ||
                    echo "error: could not purge $package; see $artefacts/apt-cleanup.log" >&2
                ;;
        esac
    fi
    rm -rf -- "$work"
    if [[ $status -eq 0 ]]; then
        echo "package: $passed passed, 0 failed"
    else
        echo "artefacts: $artefacts"
        echo "package: $passed passed, 1 failed"
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

started=$(date +%s)

# ---- Build the package ---------------------------------------------------------------

if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON
fi
cmake --build "$build"
rm -rf -- "$artefacts"
mkdir -p -- "$artefacts"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
architecture=$(dpkg --print-architecture)
[[ -n "$version" ]] || fail "no CMAKE_PROJECT_VERSION in $build/CMakeCache.txt"
output="$build/package"
rm -rf -- "$output"
(cd "$build" && cpack -G DEB -B "$output") >"$artefacts/cpack.log" 2>&1 ||
    fail "cpack failed; see $artefacts/cpack.log"
deb="$output/${package}_${version}_${architecture}.deb"
[[ -f "$deb" ]] || fail "cpack did not write $deb: $(ls "$output")"
ok "cpack -G DEB wrote $(basename "$deb")"

# ---- What is in it ---------------------------------------------------------------

dpkg-deb -c "$deb" >"$artefacts/contents.txt"
dpkg-deb -I "$deb" >"$artefacts/control.txt"
echo "contents ($artefacts/contents.txt):"
sed 's/^/    /' "$artefacts/contents.txt"

icons=()
for size in 16 32 48 64 128 256; do
    icons+=("/usr/share/icons/hicolor/${size}x${size}/apps/$package.png")
done
expected_files=(
    "/usr/bin/$package"
    "/usr/share/applications/$package.desktop"
    "${icons[@]}"
    /usr/share/metainfo/org.example.velmora_helper.metainfo.xml
    "/usr/share/man/man1/$package.1.gz"
    "/usr/share/doc/$package/copyright"
    "/usr/share/doc/$package/changelog.gz"
)
# Regular files as "mode owner path", directories as "path/".
awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $1, $2, $6 }' "$artefacts/contents.txt" |
    sort >"$work/files"
awk '$1 ~ /^d/ { sub(/^\./, "", $6); print $6 }' "$artefacts/contents.txt" >"$work/dirs"
for path in "${expected_files[@]}"; do
    mode=-rw-r--r--
    [[ "$path" == /usr/bin/* ]] && mode=-rwxr-xr-x
    echo "$mode root/root $path"
done | sort >"$work/files.expected"
diff -u "$work/files.expected" "$work/files" >"$work/files.diff" ||
    fail "the package's files differ from the expected ones (- expected, + packaged):
$(cat "$work/files.diff")"
ok "the package holds exactly the ${#expected_files[@]} expected files, owned by root, modes 755/644"
odd_dirs=$(awk '$1 ~ /^d/ && ($1 != "drwxr-xr-x" || $2 != "root/root")' "$artefacts/contents.txt")
[[ -z "$odd_dirs" ]] || fail "directories that are not drwxr-xr-x root/root: $odd_dirs"
ok "every directory is drwxr-xr-x root/root"

field() { dpkg-deb -f "$deb" "$1"; }
[[ "$(field Package)" == "$package" && "$(field Version)" == "$version" &&
    "$(field Architecture)" == "$architecture" ]] ||
    fail "control fields: Package $(field Package), Version $(field Version), Architecture $(field Architecture)"
for name in Maintainer Section Priority Homepage; do
    [[ -n "$(field "$name")" ]] || fail "the control field $name is missing"
done
[[ $(field Description | wc -l) -ge 3 ]] ||
    fail "the description has no long part: $(field Description)"
ok "control fields: $package $version $architecture, maintainer, section $(field Section), priority, homepage, two-part description"

depends=$(field Depends)
for needed in fonts-noto-cjk qttranslations5-l10n libc6 libqt5core5a libqt5gui5 libqt5network5 \
    libqt5widgets5 libsodium23; do
    grep -Eq "(^|, )$needed( |,|$)" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
qt_abi=qtbase-abi-$(dpkg-query -W -f='${Version}' libqt5core5a | sed 's/[+~].*//; s/\./-/g')
grep -Eq "(^|, )$qt_abi(,|$)" <<<"$depends" || fail "Depends lacks $qt_abi: $depends"
ok "Depends names the Qt libraries, the Qt ABI ($qt_abi, for Qt's private API) and libsodium that dpkg-shlibdeps found, fonts-noto-cjk and qttranslations5-l10n"

# ---- Lintian ------------------------------------------------------------------------

lintian_status=0
lintian --display-info --pedantic --fail-on error "$deb" >"$artefacts/lintian.txt" \
    2>"$artefacts/lintian.stderr" || lintian_status=$?
echo "lintian ($artefacts/lintian.txt):"
sed 's/^/    /' "$artefacts/lintian.txt"
if [[ $lintian_status -ne 0 ]] || grep -q '^E: ' "$artefacts/lintian.txt"; then
    cat "$artefacts/lintian.stderr" >&2
    fail "lintian reports errors (exit status $lintian_status)"
fi
ok "lintian reports no error ($(grep -c '^W: ' "$artefacts/lintian.txt" || true) warnings, $(grep -c '^[IP]: ' "$artefacts/lintian.txt" || true) infos)"

# ---- The packaged files themselves -----------------------------------------------------

unpacked="$work/unpacked"
dpkg-deb -x "$deb" "$unpacked"

if ! appstreamcli validate --no-net "$unpacked/usr/share/metainfo/"*.metainfo.xml \
    >"$artefacts/appstream.txt" 2>&1; then
    cat "$artefacts/appstream.txt" >&2
    fail "appstreamcli validate --no-net rejects the metainfo"
fi
echo "appstreamcli validate --no-net: $(cat "$artefacts/appstream.txt")"
ok "appstreamcli validate --no-net accepts the metainfo"

# The metainfo's newest release, the changelog's newest entry and the package
# are the same version.
release=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' \
    "$unpacked/usr/share/metainfo/"*.metainfo.xml | head -n 1)
changelog=$(gzip -dc "$unpacked/usr/share/doc/$package/changelog.gz" |
    sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p')
[[ "$release" == "$version" && "$changelog" == "$version" ]] ||
    fail "versions differ: package $version, metainfo release $release, changelog $changelog"
ok "package, metainfo release and changelog all say $version"

if ! desktop-file-validate "$unpacked/usr/share/applications/$package.desktop" \
    >"$artefacts/desktop-file-validate.txt" 2>&1; then
    cat "$artefacts/desktop-file-validate.txt" >&2
    fail "desktop-file-validate rejects the desktop entry"
fi
ok "desktop-file-validate accepts the desktop entry"

# Each icon has the size its folder names.
for icon in "${icons[@]}"; do
    size=${icon#/usr/share/icons/hicolor/}
    size=${size%%/*}
    actual=$("$python" -c 'import struct, sys
data = open(sys.argv[1], "rb").read(24)
assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR", "not a PNG"
print("%dx%d" % struct.unpack(">II", data[16:24]))' "$unpacked$icon") ||
        fail "$icon is not a PNG"
    [[ "$actual" == "$size" ]] || fail "$icon is $actual, not $size"
done
ok "each of the ${#icons[@]} icons is a PNG of the size its folder names"

man_warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$unpacked/usr/share/man/man1/$package.1.gz" 2>&1 >/dev/null)
[[ -z "$man_warnings" ]] || fail "man reports problems in the manual page: $man_warnings"
ok "the manual page formats without warnings"

# ---- Install ------------------------------------------------------------------------

# Note which of the package's paths exist before it is installed: none of its
# files may (it would silently take them over), and what was not there before
# must be gone again after the purge.
sed 's/^[^ ]* [^ ]* //' "$work/files" >"$work/paths"
cat "$work/dirs" >>"$work/paths"
: >"$work/existed"
while read -r path; do
    path=${path%/}
    [[ -z "$path" ]] && continue
    if [[ -e "$path" || -L "$path" ]]; then
        [[ -d "$path" && ! -L "$path" ]] || fail "$path exists already and belongs to no installed $package"
        echo "$path" >>"$work/existed"
    fi
done <"$work/paths"

installed_here=1
apt-get install "${apt_options[@]}" --no-install-recommends "$deb" >"$artefacts/apt-install.log" 2>&1 ||
    fail "apt-get install failed; see $artefacts/apt-install.log"
[[ "$(package_status)" == installed ]] || fail "after apt-get install, $package is $(package_status)"
dpkg -L "$package" >"$artefacts/dpkg-L.txt"
while read -r path; do
    path=${path%/}
    [[ -z "$path" ]] && continue
    grep -Fxq -- "$path" "$artefacts/dpkg-L.txt" || fail "dpkg -L does not list $path"
    [[ -e "$path" ]] || fail "$path is missing after the install"
done <"$work/paths"
ok "apt-get install $(basename "$deb") installed it; dpkg -L lists all $(wc -l <"$work/paths") paths"

# ---- Its command line, with no display at all ------------------------------------------

reported=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "/usr/bin/$package" --version 2>&1) ||
    fail "/usr/bin/$package --version failed: $reported"
[[ "$(head -n 1 <<<"$reported")" == "$package $version" ]] ||
    fail "--version printed '$reported', not '$package $version' first"
ok "the installed $package --version prints '$(head -n 1 <<<"$reported")' without a display"

# ---- Start it as a desktop would --------------------------------------------------------

mkdir "$work/start"
timeout --kill-after=5 60 "$python" "$here/start_installed.py" \
    --desktop-entry "/usr/share/applications/$package.desktop" --expect-binary "/usr/bin/$package" \
    --demo "$root/demo" --work "$work/start" --artefacts "$artefacts" \
    >"$artefacts/start.log" 2>&1 &
starter=$!
start_status=0
wait "$starter" || start_status=$?
starter=""
cat "$artefacts/start.log"
passed=$((passed + $(grep -c '^  ok  ' "$artefacts/start.log" || true)))
[[ $start_status -eq 0 ]] || fail "the installed program did not start and close as it should" \
    "(status $start_status; its output is in $artefacts/installed-program.stderr)"

# ---- Remove and purge --------------------------------------------------------------------

apt-get remove "${apt_options[@]}" "$package" >"$artefacts/apt-remove.log" 2>&1 ||
    fail "apt-get remove failed; see $artefacts/apt-remove.log"
case $(package_status) in
    "" | not-installed | config-files) ;;
    *) fail "after apt-get remove, $package is $(package_status)" ;;
esac
while read -r path; do
    [[ "$path" == */ || -z "$path" ]] && continue
    [[ ! -e "$path" && ! -L "$path" ]] || fail "$path is still there after apt-get remove"
done <"$work/paths"
ok "apt-get remove removed every file of the package"

# With no configuration files to keep, the removal may already have made dpkg
# forget the package; apt-get then no longer knows its name, and dpkg --purge
# (what apt-get purge runs) confirms there is nothing left to purge.
if [[ "$(package_status)" == config-files ]]; then
    apt-get purge "${apt_options[@]}" "$package" >"$artefacts/apt-purge.log" 2>&1 ||
        fail "apt-get purge failed; see $artefacts/apt-purge.log"
else
    dpkg --purge "$package" >"$artefacts/apt-purge.log" 2>&1 ||
        fail "dpkg --purge failed; see $artefacts/apt-purge.log"
fi
case $(package_status) in
    "" | not-installed) ;;
    *) fail "after apt-get purge, $package is $(package_status)" ;;
esac
installed_here=0
left=()
while read -r path; do
    path=${path%/}
    [[ -z "$path" || "$path" == /. ]] && continue
    grep -Fxq -- "$path" "$work/existed" && continue
    [[ -e "$path" || -L "$path" ]] && left+=("$path")
done <"$artefacts/dpkg-L.txt"
for info in /var/lib/dpkg/info/"$package".*; do
    [[ -e "$info" ]] && left+=("$info")
done
[[ ${#left[@]} -eq 0 ]] || fail "left behind after the purge: ${left[*]}"
ok "after the purge nothing of the package is left (dpkg -L taken before removal)"

echo "took $(($(date +%s) - started)) s"
