# CPack runs this after staging the installation and before packing it: the
# installer carries the list of the files it installs (relative, with
# backslashes, one a line, the list itself among them), which it leaves
# beside them, so that the next version's installer can swap them and remove
# those it no longer ships.
if(NOT CPACK_GENERATOR STREQUAL "NSIS")
    return()
endif()
set(velmora_list "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${CPACK_VELMORA_FILE_LIST}")
file(REMOVE "${velmora_list}")
file(GLOB_RECURSE velmora_files LIST_DIRECTORIES false RELATIVE "${CPACK_TEMPORARY_INSTALL_DIRECTORY}"
    "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
list(APPEND velmora_files "${CPACK_VELMORA_FILE_LIST}")
list(SORT velmora_files)
set(velmora_text "")
foreach(file IN LISTS velmora_files)
    string(REPLACE "/" "\\" file "${file}")
    string(APPEND velmora_text "${file}\r\n")
endforeach()
file(WRITE "${velmora_list}" "${velmora_text}")
