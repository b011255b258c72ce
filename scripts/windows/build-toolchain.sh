#!/usr/bin/env bash
# Builds what the Windows program is made with, from Debian's own source
# packages, for x86_64-w64-mingw32 (MinGW-w64 g++ 12, posix threads):
#   zlib     static, for the content decoder
#   OpenSSL  libcrypto and libssl DLLs, loaded by Qt Network at run time for
#            https pictures
#   Qt       qtbase: Core, Gui, Widgets, Network, Test, the windows, offscreen
#            and minimal platform plugins, the gif/ico/jpeg image formats and
#            the Windows Vista style; no OpenGL, SQL, D-Bus, ICU, print support
#
# The result goes into one folder named after the three versions and this
# script's own hash, under VELMORA_WINDOWS_CACHE (/var/cache/velmora-windows).
# When that folder is complete (every file of its manifest present and
# unchanged) the script does nothing; otherwise it builds it anew. The last
# line it prints is the folder; progress goes to standard error.
#
# Needs Debian's source packages: scripts/install-deps.sh windows adds the
# deb-src entry and the packages (as root). About 45 minutes on 2 cores.
set -euo pipefail

qt_version=5.15.8+dfsg-11+deb12u3
zlib_version=1:1.2.13.dfsg-1
openssl_version=3.0.17-1~deb12u2
target=x86_64-w64-mingw32
jobs=${VELMORA_JOBS:-$(nproc)}

cache=${VELMORA_WINDOWS_CACHE:-/var/cache/velmora-windows}
script_hash=$(sha256sum "${BASH_SOURCE[0]}" | cut -c1-12)
short() { local v=${1#*:}; v=${v%%[+-]*}; echo "${v%.dfsg}"; }
versions="qt$(short "$qt_version")-zlib$(short "$zlib_version")-openssl$(short "$openssl_version")"
prefix="$cache/$versions-$script_hash"

if [[ -f "$prefix/MANIFEST.sha256" ]] &&
    (cd "$prefix" && sha256sum --quiet --strict -c MANIFEST.sha256) >/dev/null 2>&1; then
    echo "$prefix"
    exit 0
fi

log() { echo "[toolchain $(date +%T)] $*" >&2; }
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
# The build tree is keyed by the sources alone and installs into a stage of
# its own, so that an interrupted run goes on where it stopped; it is removed
# once the folder is complete (VELMORA_KEEP_TOOLCHAIN_BUILD=1 keeps it).
work="$cache/build-$versions"
stage="$work/stage"
mkdir -p "$work/sources" "$stage"

fetch_source() { # package version → the unpacked source folder
    local package=$1 version=$2 folder
    folder="$work/sources/$package-${version//[:~+]/_}"
    if [[ ! -f "$folder/.unpacked" ]]; then
        rm -rf "$folder" && mkdir -p "$folder"
        (cd "$folder" && apt-get source -qq "$package=$version" >/dev/null 2>&1) || {
            log "apt-get source $package=$version failed: is a deb-src entry for bookworm configured?"
            exit 1
        }
        touch "$folder/.unpacked"
    fi
    find "$folder" -mindepth 1 -maxdepth 1 -type d | head -n 1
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
if [[ ! -f "$stage/zlib/lib/libz.a" ]]; then
    log "zlib"
    rm -rf "$work/zlib-build" && cp -a "$zlib_src" "$work/zlib-build"
    (cd "$work/zlib-build" && CHOST=$target CFLAGS="-O2" quietly zlib-configure \
        ./configure --static --prefix="$stage/zlib")
    quietly zlib-build make -C "$work/zlib-build" -j"$jobs" libz.a
    quietly zlib-install make -C "$work/zlib-build" install
    rm -rf "$stage/zlib/share" "$stage/zlib/lib/pkgconfig"
fi

# OpenSSL: libcrypto-3-x64.dll and libssl-3-x64.dll, the names Qt looks for,
# and the headers Qt is configured with. Nothing links them: Qt loads them.
openssl_src=$(fetch_source openssl "$openssl_version")
openssl_build="$work/openssl-build"
if [[ ! -f "$stage/openssl/bin/libssl-3-x64.dll" ]]; then
    log "OpenSSL"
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
quietly qt-install-qmake make -C "$qt_build" sub-qmake-qmake-aux-pro-install_subtargets \
    install_mkspecs
for part in tools/moc tools/rcc tools/uic corelib gui widgets network testlib winmain \
    platformsupport "${plugins[@]/#/plugins/}"; do
    quietly "qt-install-${part//\//-}" make -C "$qt_build/src/$part" install
done

# The folder: the stage, and a list of every file in it, so that a later run
# can tell it whole.
mkdir -p "$prefix"
cp -a "$stage"/. "$prefix"/
(cd "$prefix" && find . -type f ! -name MANIFEST.sha256 -print0 | sort -z |
    xargs -0 sha256sum >MANIFEST.sha256)
[[ -n "${VELMORA_KEEP_TOOLCHAIN_BUILD:-}" ]] || rm -rf "$work"
log "done in $((($(date +%s) - started) / 60)) min: $(du -sh "$prefix" | cut -f1)"
echo "$prefix"
