# What the Windows program needs beside it, and where: Qt's DLLs and the
# plugins it loads, OpenSSL for https pictures, MinGW's runtime, Qt's Chinese
# texts and a qt.conf that tells Qt to look for all of it next to the program.
#
# The same set goes into the build tree's bin/ (so that the programs and their
# tests run there under Wine) and into the installation (component program),
# which the installer and the portable .zip are made from. Test-only pieces
# (Qt5Test.dll and the offscreen platform) stay in the build tree.

set(velmora_qt_prefix "${VELMORA_WINDOWS_TOOLCHAIN}/qt")
set(velmora_mingw_runtime_dirs
    /usr/lib/gcc/x86_64-w64-mingw32/12-posix
    /usr/x86_64-w64-mingw32/lib)

set(velmora_runtime_dlls
    ${velmora_qt_prefix}/bin/Qt5Core.dll
    ${velmora_qt_prefix}/bin/Qt5Gui.dll
    ${velmora_qt_prefix}/bin/Qt5Network.dll
    ${velmora_qt_prefix}/bin/Qt5Widgets.dll
    ${VELMORA_WINDOWS_TOOLCHAIN}/openssl/bin/libcrypto-3-x64.dll
    ${VELMORA_WINDOWS_TOOLCHAIN}/openssl/bin/libssl-3-x64.dll)
foreach(dll IN ITEMS libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll)
    find_file(velmora_${dll} ${dll} PATHS ${velmora_mingw_runtime_dirs} NO_DEFAULT_PATH
        NO_CMAKE_FIND_ROOT_PATH)
    if(NOT velmora_${dll})
        message(FATAL_ERROR "MinGW-w64's ${dll} was not found in ${velmora_mingw_runtime_dirs}")
    endif()
    list(APPEND velmora_runtime_dlls ${velmora_${dll}})
endforeach()

# Plugin folder → plugins the program loads.
set(velmora_runtime_plugins
    platforms qwindows
    imageformats qgif
    imageformats qico
    imageformats qjpeg
    styles qwindowsvistastyle)
set(velmora_test_plugins platforms qoffscreen platforms qminimal)

set(velmora_translations_dir /usr/share/qt5/translations CACHE PATH
    "Where Qt's translations (Debian's qttranslations5-l10n) are")
set(velmora_runtime_translations ${velmora_translations_dir}/qtbase_zh_CN.qm)

set(velmora_qt_conf ${CMAKE_CURRENT_BINARY_DIR}/qt.conf)
file(WRITE ${velmora_qt_conf} "[Paths]\nPrefix = .\nPlugins = .\nTranslations = translations\n")

foreach(file IN LISTS velmora_runtime_dlls velmora_runtime_translations)
    if(NOT EXISTS ${file})
        message(FATAL_ERROR "${file} is missing: is the Windows toolchain complete "
                            "(scripts/windows/build-toolchain.sh) and qttranslations5-l10n installed?")
    endif()
endforeach()

# The build tree: every program in bin/, with the runtime copied beside them.
set(velmora_bin ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${velmora_bin})
set(velmora_copies)
macro(velmora_copy_to_bin source destination)
    add_custom_command(OUTPUT ${velmora_bin}/${destination}
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source} ${velmora_bin}/${destination}
        DEPENDS ${source} VERBATIM)
    list(APPEND velmora_copies ${velmora_bin}/${destination})
endmacro()
foreach(file IN LISTS velmora_runtime_dlls)
    get_filename_component(name ${file} NAME)
    velmora_copy_to_bin(${file} ${name})
endforeach()
velmora_copy_to_bin(${velmora_qt_prefix}/bin/Qt5Test.dll Qt5Test.dll)
set(velmora_all_plugins ${velmora_runtime_plugins} ${velmora_test_plugins})
while(velmora_all_plugins)
    list(POP_FRONT velmora_all_plugins folder plugin)
    velmora_copy_to_bin(${velmora_qt_prefix}/plugins/${folder}/${plugin}.dll ${folder}/${plugin}.dll)
endwhile()
foreach(file IN LISTS velmora_runtime_translations)
    get_filename_component(name ${file} NAME)
    velmora_copy_to_bin(${file} translations/${name})
endforeach()
velmora_copy_to_bin(${velmora_qt_conf} qt.conf)
add_custom_target(velmora_windows_runtime ALL DEPENDS ${velmora_copies})

# The installation: the program's folder holds everything, stripped.
install(FILES ${velmora_runtime_dlls} ${velmora_qt_conf} DESTINATION . COMPONENT program)
set(velmora_plugins ${velmora_runtime_plugins})
while(velmora_plugins)
    list(POP_FRONT velmora_plugins folder plugin)
    install(FILES ${velmora_qt_prefix}/plugins/${folder}/${plugin}.dll
        DESTINATION ${folder} COMPONENT program)
endwhile()
install(FILES ${velmora_runtime_translations} DESTINATION translations COMPONENT program)
# MinGW's runtime DLLs come with their debugging sections and symbol tables
# (libstdc++ is 23 MB with them, 4.3 MB without the debugging sections alone,
# 2.0 MB without both; what a DLL exports stays in its export table): a
# stripped install (cpack, --strip) drops them, as the OpenSSL DLLs are.
install(CODE "set(velmora_strip [[${CMAKE_STRIP}]])" COMPONENT program)
install(CODE [[
    if(CMAKE_INSTALL_DO_STRIP)
        foreach(dll IN ITEMS libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll)
            execute_process(COMMAND "${velmora_strip}" --strip-unneeded
                "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${dll}" RESULT_VARIABLE velmora_result)
            if(NOT velmora_result EQUAL 0)
                message(FATAL_ERROR "${velmora_strip} could not strip ${dll}")
            endif()
        endforeach()
    endif()]] COMPONENT program)
