# What `cmake --install` puts where (GNUInstallDirs), in three components:
#   program   the executable
#   desktop   the desktop entry, the icon in the hicolor theme's sizes and the
#             AppStream metainfo, so that menus and software centres show it
#   docs      the manual page, the copyright file and the changelog
# The Debian package (cmake/Packaging.cmake) holds all three.

if(WIN32)
    # One folder holds the program and everything it loads (WindowsRuntime.cmake).
    install(TARGETS velmora-helper RUNTIME DESTINATION . COMPONENT program)
else()
    install(TARGETS velmora-helper RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
endif()
if(CMAKE_OBJCOPY AND NOT WIN32 AND NOT APPLE)
    # A stripped install (`cmake --install --strip`, and the package) also
    # drops the compilers' version notes, which nothing reads at run time.
    install(CODE "set(velmora_objcopy [[${CMAKE_OBJCOPY}]])
        set(velmora_bindir [[${CMAKE_INSTALL_BINDIR}]])" COMPONENT program)
    install(CODE [[
        if(CMAKE_INSTALL_DO_STRIP)
            set(velmora_binary "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${velmora_bindir}/velmora-helper")
            execute_process(COMMAND "${velmora_objcopy}" --remove-section=.comment
                --remove-section=.note "${velmora_binary}" RESULT_VARIABLE velmora_result)
            if(NOT velmora_result EQUAL 0)
                message(FATAL_ERROR "objcopy could not trim ${velmora_binary}")
            endif()
        endif()]] COMPONENT program)
endif()

if(NOT WIN32)
    install(FILES resources/velmora-helper.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT desktop)
    # resources/draw_images.py draws every size.
    foreach(size IN ITEMS 16 32 48 64 128 256)
        install(FILES resources/icons/hicolor/${size}x${size}/apps/velmora-helper.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            COMPONENT desktop)
    endforeach()
    install(FILES packaging/org.example.velmora_helper.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT desktop)

    # The manual page carries the version and the built-in service address;
    # it and the changelog are installed compressed, as Debian expects.
    find_program(VELMORA_GZIP gzip)
    if(NOT VELMORA_GZIP)
        message(FATAL_ERROR "gzip is needed to compress the manual page and the changelog")
    endif()
    set(docs_dir ${CMAKE_CURRENT_BINARY_DIR}/docs)
    # The manual page says which signing key this build has, if any.
    if(VELMORA_SIGNING_KEY STREQUAL "")
        set(VELMORA_SIGNING_KEY_MAN "This build has no key of its own, so without the variable nothing is checked.")
    else()
        set(VELMORA_SIGNING_KEY_MAN "The key built into this program is\n.BR ${VELMORA_SIGNING_KEY} .")
    endif()
    configure_file(packaging/velmora-helper.1.in ${docs_dir}/velmora-helper.1 @ONLY)
    configure_file(packaging/changelog ${docs_dir}/changelog COPYONLY)
    # -n leaves out the name and time stamp, so the same input gives the same bytes.
    add_custom_command(OUTPUT ${docs_dir}/velmora-helper.1.gz ${docs_dir}/changelog.gz
        COMMAND ${VELMORA_GZIP} -9 -n -k -f velmora-helper.1 changelog
        DEPENDS ${docs_dir}/velmora-helper.1 ${docs_dir}/changelog
        WORKING_DIRECTORY ${docs_dir}
        COMMENT "Compressing the manual page and the changelog"
        VERBATIM)
    add_custom_target(velmora_docs ALL
        DEPENDS ${docs_dir}/velmora-helper.1.gz ${docs_dir}/changelog.gz)
    install(FILES ${docs_dir}/velmora-helper.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT docs)
    install(FILES packaging/copyright ${docs_dir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT docs)
endif()
