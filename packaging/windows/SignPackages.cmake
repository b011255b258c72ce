# CPack runs this once the packages are made: the installer is signed (the
# .zip holds the program signed already).
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(package MATCHES "\\.exe$")
        execute_process(COMMAND ${CPACK_VELMORA_SIGN_COMMAND} ${package} RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "Signing ${package} failed")
        endif()
    endif()
endforeach()
