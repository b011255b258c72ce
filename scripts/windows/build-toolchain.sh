#!/usr/bin/env bash
# Builds what the Windows program is made with, from Debian's own source
# packages, for x86_64-w64-mingw32 (MinGW-w64 g++ 12, posix threads):
#   zlib     static, for the content decoder
#   OpenSSL  shared, loaded by Qt Network at run time for https pictures
#   Qt       qtbase: Core, Gui, Widgets, Network, Test, the windows, offscreen
#            and minimal platform plugins, the gif/ico/jpeg image formats and
#            the Windows Vista style; no OpenGL, SQL, D-Bus, ICU, print support
#
# The result goes into one folder named after the three versions and this
# script's own hash, under VELMORA_WINDOWS_CACHE (/var/cache/velmora-windows).
# When that folder is complete (every file of its manifest present and
# unchanged) the script does nothing. The last line it prints is the folder.
#
# Needs root once, for the deb-src entry and the packages
# (scripts/install-deps.sh windows installs them). About 45 minutes on 2 cores.
set -euo pipefail

qt_version=5.15.8+dfsg-11+deb12u3
zlib_version=1:1.2.13.dfsg-1
openssl_version=3.0.17-1~deb12u2
target=x86_64-w64-mingw32
jobs=${VELMORA_JOBS:-$(nproc)}

cache=${VELMORA_WINDOWS_CACHE:-/var/cache/velmora-windows}
script_hash=$(sha256sum "${BASH_SOURCE[0]}" | cut -c1-12)
short() { local v=${1#*:}; v=${v%%[+-]*}; echo "${v%.dfsg}"; }
name="qt$(short "$qt_version")-zlib$(short "$zlib_version")-openssl$(short "$openssl_version")-$script_hash"
prefix="$cache/$name"

if [[ -f "$prefix/MANIFEST.sha256" ]] &&
    (cd "$prefix" && sha256sum --quiet --strict -c MANIFEST.sha256) >/dev/null 2>&1; then
    echo "$prefix"
    exit 0
fi

log() { echo "[toolchain $(date +%T)] $*" >&2; }
started=$(date +%s)
log "building $name with $jobs jobs"
rm -rf "$prefix"
# The build tree is keyed by the sources alone, so that an interrupted run
# goes on where it stopped; it is removed once the folder is complete.
work="$cache/build-$(short "$qt_version")-$(short "$openssl_version")"
mkdir -p "$work/sources" "$prefix"

fetch_source() { # package version → unpacked folder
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
log "zlib"
zlib_build="$work/zlib-build"
rm -rf "$zlib_build" && cp -a "$zlib_src" "$zlib_build"
(cd "$zlib_build" && CHOST=$target CFLAGS="-O2" ./configure --static --prefix="$prefix/zlib" >/dev/null &&
    make -s -j"$jobs" libz.a >/dev/null && make -s install >/dev/null)
rm -rf "$prefix/zlib/share" "$prefix/zlib/lib/pkgconfig"

# OpenSSL: libcrypto-3-x64.dll and libssl-3-x64.dll, the names Qt looks for.
openssl_src=$(fetch_source openssl "$openssl_version")
log "OpenSSL"
openssl_build="$work/openssl-build"
if [[ ! -f "$openssl_build/.built" ]]; then
    rm -rf "$openssl_build" && mkdir -p "$openssl_build"
    (cd "$openssl_build" && "$openssl_src/Configure" mingw64 --cross-compile-prefix="$target-" \
        --prefix="$prefix/openssl" --libdir=lib shared no-tests no-engine no-legacy no-module \
        >/dev/null)
    make -s -C "$openssl_build" -j"$jobs" build_libs >/dev/null
    touch "$openssl_build/.built"
fi
make -s -C "$openssl_build" install_dev >/dev/null

# Qt. Debian's copy leaves out src/3rdparty/wintab, hence no tablet events.
qt_src=$(fetch_source qtbase-opensource-src "$qt_version")
qt_build="$work/qt-build"
qt_options=(-xplatform win32-g++ -device-option CROSS_COMPILE="$target-"
    -prefix "$prefix/qt" -opensource -confirm-license -release -shared -optimize-size
    -strip -no-pch -nomake examples -nomake tests -no-opengl -no-dbus -no-icu
    -no-direct2d -no-feature-tabletevent -no-feature-bearermanagement -no-feature-vulkan
    -no-sql-sqlite -no-sql-odbc -no-sql-psql -no-sql-mysql -no-sql-ibase -no-sql-oci
    -no-sql-db2 -no-sql-tds -no-sql-sqlite2 -qt-zlib -qt-libpng -qt-libjpeg -qt-pcre
    -qt-harfbuzz -qt-freetype -openssl-runtime -I "$prefix/openssl/include")
if [[ ! -f "$qt_build/.configured" ]]; then
    log "Qt: configure"
    rm -rf "$qt_build" && mkdir -p "$qt_build"
    (cd "$qt_build" && "$qt_src/configure" "${qt_options[@]}" >configure.log 2>&1) || {
        tail -n 40 "$qt_build/configure.log" >&2
        exit 1
    }
    touch "$qt_build/.configured"
fi
log "Qt: modules"
make -s -C "$qt_build/src" -j"$jobs" sub-corelib sub-gui sub-widgets sub-network \
    sub-testlib sub-winmain sub-platformsupport sub-plugins-qmake_all >/dev/null
plugins=(platforms imageformats styles)
for plugin in "${plugins[@]}"; do
    log "Qt: $plugin plugins"
    make -s -C "$qt_build/src/plugins/$plugin" -j"$jobs" >/dev/null
done

log "Qt: install"
make -s -C "$qt_build" install_qmake install_mkspecs >/dev/null
for part in tools/moc tools/rcc tools/uic corelib gui widgets network testlib winmain \
    platformsupport "${plugins[@]/#/plugins/}"; do
    make -s -C "$qt_build/src/$part" install >/dev/null
done

# Done: write down every file, so that a later run can tell the folder whole.
(cd "$prefix" && find . -type f ! -name MANIFEST.sha256 -print0 | sort -z |
    xargs -0 sha256sum >MANIFEST.sha256)
[[ -n "${VELMORA_KEEP_TOOLCHAIN_BUILD:-}" ]] || rm -rf "$work"
log "done in $(( ($(date +%s) - started) / 60 )) min: $(du -sh "$prefix" | cut -f1)"
echo "$prefix"
