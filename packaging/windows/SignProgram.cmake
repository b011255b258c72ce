# CPack runs this after staging the installation and before packing it: the
# program is signed where the installer and the .zip take it from.
file(GLOB_RECURSE velmora_programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.exe")
if(NOT velmora_programs)
    message(FATAL_ERROR "No program to sign in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(program IN LISTS velmora_programs)
    execute_process(COMMAND ${CPACK_VELMORA_SIGN_COMMAND} ${program} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "Signing ${program} failed")
    endif()
endforeach()
