#!/usr/bin/env bash
# Builds what the Windows program is made with, from Debian's own source
# packages, for x86_64-w64-mingw32 (MinGW-w64 g++ 12, posix threads):
#   zlib       static, for the content decoder
#   libsodium  static, for the signatures of the service's files
#   OpenSSL    libcrypto and libssl DLLs, loaded by Qt Network at run time for
#              https pictures
#   Qt         qtbase: Core, Gui, Widgets, Network, Test, the windows, offscreen
#              and minimal platform plugins, the gif/ico/jpeg image formats and
#              the Windows Vista style; no OpenGL, SQL, D-Bus, ICU, print support
#
# Each source package is taken at the newest version the archive offers, so
# that the toolchain follows Debian's security updates. Every file it is built
# from is checked on every run against the SHA-256 the archive's signed index
# lists for it (the .dsc kept from the download, the tarballs it names), and
# unpacked with dpkg-source's own checks: a changed source file is refused by
# name, and its download removed so that the next run fetches it again.
#
# The result goes into one folder named after those versions and this
# script's own hash, under VELMORA_WINDOWS_CACHE (/var/cache/velmora-windows).
# When that folder is complete (every file the program is built with present,
# every file of its manifest unchanged) the script does nothing; otherwise it
# builds it anew. One run at a time: the script takes a lock beside the cache
# before it touches anything, and holds it for its whole run; a second run
# waits. Once a folder is built, folders of older package versions are
# removed. The last line it prints is the folder; the versions and progress go
# to standard error. --versions prints the versions it would build and stops.
#
# Needs Debian's source packages: scripts/install-deps.sh windows adds the
# deb-src entry and the packages (as root). About 50 minutes on 2 cores.
set -euo pipefail

target=x86_64-w64-mingw32
jobs=${VELMORA_JOBS:-$(nproc)}
cache=${VELMORA_WINDOWS_CACHE:-/var/cache/velmora-windows}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

mkdir -p "$(dirname "$cache")"
exec 9>"$cache.lock"
if ! flock -n 9; then
    echo "toolchain: another run holds $cache.lock; waiting for it to end" >&2
    flock 9
fi
log() { echo "[toolchain $(date +%T)] $*" >&2; }

# Source packages are downloaded once into $cache/sources. A mirror may list a
# version in its index that it does not serve (seen with security updates): the
# version taken is the newest that can be downloaded.
sources="$cache/sources"
versions_newest_first() {
    apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -u | {
        local list=() version i
        while read -r version; do
            i=${#list[@]}
            while ((i > 0)) && dpkg --compare-versions "$version" gt "${list[i - 1]}"; do
                list[i]=${list[i - 1]}
                i=$((i - 1))
            done
            list[i]=$version
        done
        ((${#list[@]})) && printf '%s\n' "${list[@]}"
    }
}
# The files of a source package version as the archive's index lists them,
# one "sha256 name" line each. apt checked the index's signature when it
# fetched it.
index_checksums() { # package version
    apt-cache showsrc "$1" 2>/dev/null | awk -v version="$2" '
        function flush() { if (found == version) for (i = 1; i <= n; i++) print sums[i]; n = 0; found = ""; listing = 0 }
        /^$/ { flush(); next }
        /^Version: / { found = $2 }
        /^[^ ]/ { listing = ($1 == "Checksums-Sha256:"); next }
        listing && NF == 3 { sums[++n] = $1 " " $3 }
        END { flush() }' | sort -u
}
# Whether every file the index lists for the version is in folder, byte for
# byte; otherwise says which is not.
verified() { # package version folder
    local sums sum name actual
    sums=$(index_checksums "$1" "$2")
    if ! grep -q '\.dsc$' <<<"$sums"; then
        log "the archive's index lists no checksums for $1 $2"
        return 1
    fi
    while read -r sum name; do
        if [[ ! -f "$3/$name" ]]; then
            log "refused: $3/$name is missing ($1 $2)"
            return 1
        fi
        actual=$(sha256sum <"$3/$name" | cut -d' ' -f1)
        if [[ "$actual" != "$sum" ]]; then
            log "refused: $3/$name does not match the archive's index ($1 $2): SHA-256 $actual, the index says $sum"
            return 1
        fi
    done <<<"$sums"
}
# package version → its folder in the cache, downloaded whole and checked.
# Fails with 1 when the archive does not serve it, 2 when a file is not what
# the index says (the download is then removed).
downloaded() {
    local folder="$sources/$1_${2//[:~+]/_}" partial
    if [[ ! -f "$folder/.downloaded" ]]; then
        mkdir -p "$sources"
        partial=$(mktemp -d "$sources/.partial-XXXXXX")
        if ! (cd "$partial" && apt-get source --download-only -qq "$1=$2" >/dev/null 2>&1); then
            rm -rf "$partial"
            return 1
        fi
        touch "$partial/.downloaded"
        rm -rf "$folder" && mv "$partial" "$folder"
    fi
    if ! verified "$1" "$2" "$folder"; then
        rm -rf "$folder"
        return 2
    fi
    echo "$folder"
}
newest_source() { # package → the newest version the archive lists and serves
    local version listed=false status
    while read -r version; do
        listed=true
        status=0
        downloaded "$1" "$version" >/dev/null || status=$?
        case $status in
            0) echo "$version"; return 0 ;;
            2) return 1 ;;
        esac
        echo "toolchain: $1 $version is listed but cannot be downloaded; trying an older one" >&2
    done < <(versions_newest_first "$1")
    $listed || echo "No Debian source package $1: run 'scripts/install-deps.sh windows' as root, which adds the deb-src entry." >&2
    return 1
}
qt_version=$(newest_source qtbase-opensource-src) &&
    zlib_version=$(newest_source zlib) &&
    sodium_version=$(newest_source libsodium) &&
    openssl_version=$(newest_source openssl) || exit 1
if [[ "${1:-}" == --versions ]]; then
    printf 'qtbase %s\nzlib %s\nlibsodium %s\nopenssl %s\n' \
        "$qt_version" "$zlib_version" "$sodium_version" "$openssl_version"
    exit 0
fi

mkdir -p "$cache"
script_hash=$(sha256sum "${BASH_SOURCE[0]}" | cut -c1-12)
# 1:1.2.13.dfsg-1+deb12u1 → 1.2.13-1+deb12u1: the upstream version and Debian's revision.
short() { local v=${1#*:}; echo "${v/.dfsg/}" | sed 's/+dfsg//; s/~/_/g'; }
versions="qt$(short "$qt_version")-zlib$(short "$zlib_version")-sodium$(short "$sodium_version")-openssl$(short "$openssl_version")"
prefix="$cache/$versions-$script_hash"
# Whether a toolchain folder's name says older package versions than this
# run's: none newer, at least one older.
older_versions() { # folder name
    [[ $1 =~ ^qt(.+)-zlib(.+)-sodium(.+)-openssl(.+)-[0-9a-f]{12}$ ]] || return 1
    local theirs=("${BASH_REMATCH[@]:1:4}") i older=false
    local mine=("$(short "$qt_version")" "$(short "$zlib_version")" "$(short "$sodium_version")"
        "$(short "$openssl_version")")
    for i in 0 1 2 3; do
        dpkg --compare-versions "${theirs[i]//_/\~}" gt "${mine[i]//_/\~}" && return 1
        dpkg --compare-versions "${theirs[i]//_/\~}" lt "${mine[i]//_/\~}" && older=true
    done
    $older
}
echo "toolchain: qtbase $qt_version, zlib $zlib_version, libsodium $sodium_version, openssl $openssl_version" >&2

# What the program is built and shipped with: a folder without one of these is
# not complete, whatever its manifest says.
required=(zlib/lib/libz.a zlib/include/zlib.h zlib/include/zconf.h
    sodium/lib/libsodium.a sodium/include/sodium.h
    openssl/bin/libcrypto-3-x64.dll openssl/bin/libssl-3-x64.dll openssl/include/openssl/ssl.h
    qt/bin/Qt5Core.dll qt/bin/Qt5Gui.dll qt/bin/Qt5Widgets.dll qt/bin/Qt5Network.dll
    qt/bin/Qt5Test.dll qt/lib/cmake/Qt5/Qt5Config.cmake
    qt/plugins/platforms/qwindows.dll qt/plugins/platforms/qoffscreen.dll
    qt/plugins/platforms/qminimal.dll qt/plugins/styles/qwindowsvistastyle.dll
    qt/plugins/imageformats/qgif.dll qt/plugins/imageformats/qico.dll
    qt/plugins/imageformats/qjpeg.dll)
complete() { # folder → whether it holds every required file and matches its manifest
    local folder=$1 file
    [[ -f "$folder/MANIFEST.sha256" ]] || return 1
    for file in "${required[@]}"; do
        [[ -f "$folder/$file" ]] && grep -q "  ./$file\$" "$folder/MANIFEST.sha256" || return 1
    done
    (cd "$folder" && sha256sum --quiet --strict -c MANIFEST.sha256) >/dev/null 2>&1
}

if complete "$prefix"; then
    echo "$prefix"
    exit 0
fi

# Quiet unless it fails: then the end of its log.
quietly() {
    local name=$1
    shift
    if ! "$@" >"$work/$name.log" 2>&1; then
        log "failed: $*"
        tail -n 60 "$work/$name.log" >&2
        exit 1
    fi
}
started=$(date +%s)
log "building $versions-$script_hash with $jobs jobs"
rm -rf "$prefix"
# The build tree is keyed by the versions and this script, and installs into a
# stage of its own, so that an interrupted run goes on where it stopped; a part
# counts as installed only once its stamp is written after its install, so an
# interrupted install is done again. Trees of other versions or of an older
# script are removed: nothing of another configuration carries over. The tree
# is removed once the folder is complete (VELMORA_KEEP_TOOLCHAIN_BUILD=1 keeps it).
work="$cache/build-$versions-$script_hash"
stage="$work/stage"
for old in "$cache"/build-*; do
    [[ -d "$old" && "$old" != "$work" ]] && rm -rf "$old"
done
mkdir -p "$work/sources" "$stage"
installed() { [[ -f "$stage/.$1.installed" ]]; }
mark_installed() { touch "$stage/.$1.installed"; }
# Starts a part's install afresh: what an interrupted one left goes.
begin_install() { rm -rf "${stage:?}/$1" "$stage/.$1.installed"; }

fetch_source() { # package version → the unpacked source folder
    local package=$1 version=$2 folder
    folder="$work/sources/$package-${version//[:~+]/_}"
    if [[ ! -f "$folder/.unpacked" ]]; then
        rm -rf "$folder" && mkdir -p "$folder"
        # dpkg-source checks every file against the .dsc, which was checked
        # against the index.
        local downloads
        downloads=$(downloaded "$package" "$version") || exit 1
        dpkg-source -x "$downloads"/*.dsc "$folder/source" >"$folder.log" 2>&1 || {
            log "the source of $package $version could not be unpacked:"
            tail -n 20 "$folder.log" >&2
            exit 1
        }
        touch "$folder/.unpacked"
    fi
    echo "$folder/source"
}

# Every tool by its posix-thread name, whatever the alternatives point to.
tools="$work/bin"
mkdir -p "$tools"
for tool in gcc g++ c++ cpp gcc-ar gcc-nm gcc-ranlib; do
    ln -sf "/usr/bin/$target-$tool-posix" "$tools/$target-$tool"
done
export PATH="$tools:$PATH"

# zlib: the static library and its headers.
zlib_src=$(fetch_source zlib "$zlib_version")
if ! installed zlib; then
    log "zlib"
    begin_install zlib
    rm -rf "$work/zlib-build" && cp -a "$zlib_src" "$work/zlib-build"
    (cd "$work/zlib-build" && CHOST=$target CFLAGS="-O2" quietly zlib-configure \
        ./configure --static --prefix="$stage/zlib")
    quietly zlib-build make -C "$work/zlib-build" -j"$jobs" libz.a
    quietly zlib-install make -C "$work/zlib-build" install
    rm -rf "$stage/zlib/share" "$stage/zlib/lib/pkgconfig"
    mark_installed zlib
fi

# libsodium: the static library and its headers.
sodium_src=$(fetch_source libsodium "$sodium_version")
if ! installed sodium; then
    log "libsodium"
    begin_install sodium
    # Debian's source has no configure script: autoreconf makes it, as its build does.
    rm -rf "$work/sodium-build" && cp -a "$sodium_src" "$work/sodium-build"
    (cd "$work/sodium-build" && quietly sodium-autoreconf autoreconf -fi)
    (cd "$work/sodium-build" && CFLAGS="-O2" quietly sodium-configure ./configure \
        --host=$target --prefix="$stage/sodium" --disable-shared --enable-static \
        --disable-dependency-tracking)
    quietly sodium-build make -C "$work/sodium-build" -j"$jobs"
    quietly sodium-install make -C "$work/sodium-build" install
    rm -rf "$stage/sodium/lib/pkgconfig" "$stage/sodium/lib/libsodium.la"
    mark_installed sodium
fi

# OpenSSL: libcrypto-3-x64.dll and libssl-3-x64.dll, the names Qt looks for,
# and the headers Qt is configured with. Nothing links them: Qt loads them.
openssl_src=$(fetch_source openssl "$openssl_version")
openssl_build="$work/openssl-build"
if ! installed openssl; then
    log "OpenSSL"
    begin_install openssl
    mkdir -p "$openssl_build"
    [[ -f "$openssl_build/Makefile" ]] ||
        (cd "$openssl_build" && quietly openssl-configure "$openssl_src/Configure" mingw64 \
            --cross-compile-prefix="$target-" --prefix="$stage/openssl" --libdir=lib \
            shared no-tests no-engine no-legacy no-module)
    quietly openssl-build make -C "$openssl_build" -j"$jobs" build_generated \
        libcrypto-3-x64.dll libssl-3-x64.dll
    mkdir -p "$stage/openssl/include/openssl" "$stage/openssl/bin"
    cp "$openssl_src"/include/openssl/*.h "$openssl_build"/include/openssl/*.h \
        "$stage/openssl/include/openssl/"
    for dll in libcrypto-3-x64.dll libssl-3-x64.dll; do
        "$target-strip" --strip-unneeded -o "$stage/openssl/bin/$dll" "$openssl_build/$dll"
    done
    mark_installed openssl
fi

# Qt. Debian's copy leaves out src/3rdparty/wintab, hence no tablet events.
qt_src=$(fetch_source qtbase-opensource-src "$qt_version")
qt_build="$work/qt-build"
qt_options=(-xplatform win32-g++ -device-option CROSS_COMPILE="$target-"
    -prefix "$stage/qt" -opensource -confirm-license -release -shared -optimize-size
    -strip -nomake examples -nomake tests -no-opengl -no-dbus -no-icu
    -no-direct2d -no-feature-tabletevent -no-feature-bearermanagement -no-feature-vulkan
    -no-sql-sqlite -no-sql-odbc -no-sql-psql -no-sql-mysql -no-sql-ibase -no-sql-oci
    -no-sql-db2 -no-sql-tds -no-sql-sqlite2 -qt-zlib -qt-libpng -qt-libjpeg -qt-pcre
    -qt-harfbuzz -qt-freetype -openssl-runtime -I "$stage/openssl/include")
if [[ ! -f "$qt_build/.configured" || "$(cat "$qt_build/.configured")" != "${qt_options[*]}" ]]; then
    log "Qt: configure"
    rm -rf "$qt_build" && mkdir -p "$qt_build"
    (cd "$qt_build" && quietly qt-configure "$qt_src/configure" "${qt_options[@]}")
    echo "${qt_options[*]}" >"$qt_build/.configured"
fi
log "Qt: modules"
# The Makefiles of every part first; then only the parts the program needs.
quietly qt-makefiles make -C "$qt_build" sub-src-qmake_all
quietly qt-modules make -C "$qt_build/src" -j"$jobs" sub-corelib sub-gui sub-widgets \
    sub-network sub-testlib sub-winmain sub-platformsupport sub-3rdparty-libjpeg
plugins=(platforms imageformats styles)
for plugin in "${plugins[@]}"; do
    log "Qt: $plugin plugins"
    quietly "qt-$plugin" make -C "$qt_build/src/plugins/$plugin" -j"$jobs"
done

log "Qt: install"
begin_install qt
quietly qt-install-qmake make -C "$qt_build" sub-qmake-qmake-aux-pro-install_subtargets \
    install_mkspecs
for part in tools/moc tools/rcc tools/uic corelib gui widgets network testlib winmain \
    platformsupport "${plugins[@]/#/plugins/}"; do
    quietly "qt-install-${part//\//-}" make -C "$qt_build/src/$part" install
done

# The folder: the stage, and a list of every file in it, so that a later run
# can tell it whole.
mark_installed qt
mkdir -p "$prefix"
cp -a "$stage"/. "$prefix"/
rm -f "$prefix"/.*.installed
(cd "$prefix" && find . -type f ! -name MANIFEST.sha256 -print0 | sort -z |
    xargs -0 sha256sum >MANIFEST.sha256)
if ! complete "$prefix"; then
    for file in "${required[@]}"; do
        [[ -f "$prefix/$file" ]] || log "missing: $file"
    done
    log "the folder is not complete"
    exit 1
fi
# Folders of older package versions are no longer used; a folder of the same
# versions made by another copy of this script may be (another checkout's
# build points at it), and stays.
for old in "$cache"/*/; do
    old=${old%/}
    [[ "$old" != "$prefix" && -f "$old/MANIFEST.sha256" ]] && older_versions "${old##*/}" &&
        rm -rf "$old"
done
[[ -n "${VELMORA_KEEP_TOOLCHAIN_BUILD:-}" ]] || rm -rf "$work"
log "done in $((($(date +%s) - started) / 60)) min: $(du -sh "$prefix" | cut -f1)"
echo "$prefix"
