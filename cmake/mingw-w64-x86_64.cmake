# Cross-builds the project for 64-bit Windows on Debian with MinGW-w64 (posix
# threads) against the Qt, zlib, libsodium and OpenSSL that
# scripts/windows/build-toolchain.sh builds. The folder it printed is VELMORA_WINDOWS_TOOLCHAIN:
#
#   cmake -S . -B build-windows \
#       -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#       -DVELMORA_WINDOWS_TOOLCHAIN=$(scripts/windows/build-toolchain.sh)
#
# Tests run under Wine (scripts/windows/wine-run.sh) through ctest.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(velmora_target x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${velmora_target}-gcc-posix)
set(CMAKE_CXX_COMPILER ${velmora_target}-g++-posix)
set(CMAKE_RC_COMPILER ${velmora_target}-windres)
set(CMAKE_AR /usr/bin/${velmora_target}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/${velmora_target}-ranlib CACHE FILEPATH "")

# The toolchain folder is passed on to try_compile projects, which see only
# the variables listed here.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELMORA_WINDOWS_TOOLCHAIN)
if(NOT VELMORA_WINDOWS_TOOLCHAIN AND DEFINED ENV{VELMORA_WINDOWS_TOOLCHAIN})
    set(VELMORA_WINDOWS_TOOLCHAIN $ENV{VELMORA_WINDOWS_TOOLCHAIN})
endif()
if(NOT VELMORA_WINDOWS_TOOLCHAIN OR NOT EXISTS "${VELMORA_WINDOWS_TOOLCHAIN}/qt/lib/cmake/Qt5")
    message(FATAL_ERROR "Set VELMORA_WINDOWS_TOOLCHAIN to the folder scripts/windows/build-toolchain.sh prints "
                        "(now: \"${VELMORA_WINDOWS_TOOLCHAIN}\")")
endif()
set(VELMORA_WINDOWS_TOOLCHAIN "${VELMORA_WINDOWS_TOOLCHAIN}" CACHE PATH
    "Folder with the Windows builds of Qt, zlib, libsodium and OpenSSL")

# Libraries and headers come from the toolchain folder and MinGW's own root,
# programs (moc, rcc, uic) from the build machine.
set(CMAKE_FIND_ROOT_PATH
    ${VELMORA_WINDOWS_TOOLCHAIN}/qt
    ${VELMORA_WINDOWS_TOOLCHAIN}/zlib
    ${VELMORA_WINDOWS_TOOLCHAIN}/openssl
    ${VELMORA_WINDOWS_TOOLCHAIN}/sodium
    /usr/${velmora_target})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# zlib is linked in statically: one DLL fewer to ship.
set(ZLIB_ROOT ${VELMORA_WINDOWS_TOOLCHAIN}/zlib)
set(ZLIB_USE_STATIC_LIBS ON)
# So is libsodium (cmake/FindSodium.cmake), with SODIUM_STATIC for its headers.
set(Sodium_USE_STATIC_LIBS ON)

# ctest runs every test program under Wine.
get_filename_component(velmora_source_dir "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${velmora_source_dir}/scripts/windows/wine-run.sh")
