# The Debian package: `cpack -G DEB` in the build tree writes
# velmora-helper_<version>_amd64.deb with everything cmake/Install.cmake
# installs, under /usr. tests/package/run-package-check.sh builds and checks it.
#
# For Windows, `cpack` in a Windows build tree writes the installer
# velmora-helper-<version>-win64.exe (NSIS, packaging/windows/NSIS.template.in)
# and the portable velmora-helper-<version>-win64.zip, signed when a
# certificate is given (see the end of this file).

set(CPACK_PACKAGE_NAME velmora-helper)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Velmora Helper developers")
set(VELMORA_PACKAGE_MAINTAINER "Velmora Helper developers <maintainers@velmora-helper.example.org>"
    CACHE STRING "The Debian package's maintainer, \"Name <address>\"")
set(CPACK_PACKAGE_CONTACT "${VELMORA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://velmora-helper.example.org/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "download helper for one software product")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
if(NOT WIN32)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()
set(CPACK_STRIP_FILES ON)
# Directories the package creates are rwxr-xr-x whatever the umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
if(WIN32)
    set(CPACK_GENERATOR NSIS ZIP)
elseif(UNIX AND NOT APPLE)
    set(CPACK_GENERATOR DEB)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The synopsis above is the first line; this is the long description.
string(JOIN "\n" CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Velmora Helper asks the product's web service for the product description"
    "and the list of its versions, and shows them in one small window dressed"
    "with the product's icon and background picture."
    "."
    "For the chosen version it opens the download link in the web browser, or"
    "copies the download or customer-service link to the clipboard for pasting"
    "by hand. Its texts are Chinese; it keeps no files or settings of its own.")
# dpkg-shlibdeps finds the libraries the executable links, Qt's among them;
# the platform and image plugins come with libqt5gui5. What it cannot see:
# the CJK font the style sheet names, and Qt's own Chinese translation, which
# is loaded at start. Links are opened with xdg-open. (Qt's private API, used
# by the window placement, holds only for the Qt it was built with: for it
# dpkg-shlibdeps adds the qtbase-abi-<version> that Debian's Qt provides.)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk, qttranslations5-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

if(WIN32)
    set(CPACK_SYSTEM_NAME win64)
    set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-win64)
    set(CPACK_PACKAGE_INSTALL_DIRECTORY "Velmora Helper")
    set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "VelmoraHelper")
    set(CPACK_PACKAGE_VENDOR "${VELMORA_COMPANY}")
    set(CPACK_NSIS_DISPLAY_NAME "Velmora Helper")
    set(CPACK_NSIS_PACKAGE_NAME "Velmora Helper")
    # Everything installs into the program's own folder, in one piece.
    set(CPACK_MONOLITHIC_INSTALL ON)
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
    set(CPACK_VELMORA_PROGRAM velmora-helper.exe)
    set(CPACK_VELMORA_ICON ${PROJECT_SOURCE_DIR}/resources/velmora-helper.ico)
    set(CPACK_VELMORA_COPYRIGHT "${VELMORA_COPYRIGHT}")
    set(CPACK_VELMORA_VERSION_QUAD
        ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
    # Our own installer script: per user, Chinese, nothing left behind.
    list(PREPEND CMAKE_MODULE_PATH ${PROJECT_SOURCE_DIR}/packaging/windows)
    # The list of installed files the next version's installer reads, named
    # after the product, and the mutex that tells the installer the helper is
    # running.
    set(CPACK_VELMORA_FILE_LIST ${CPACK_PACKAGE_NAME}-installed-files.txt)
    set(CPACK_VELMORA_RUNNING_MUTEX "${VELMORA_RUNNING_MUTEX}")
    # The uninstaller removes the program's record of accepted signatures:
    # %LOCALAPPDATA%\<application name>\signing-record-<product id>.json.
    set(CPACK_VELMORA_APPLICATION_NAME velmora-helper)
    set(CPACK_VELMORA_PRODUCT_ID "${VELMORA_PRODUCT_ID}")
    set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/windows/ListInstalledFiles.cmake)

    # Authenticode signing with osslsigncode, when a certificate and its key
    # are given (PEM files). The program is signed before it is packed, the
    # uninstaller while the installer is made, the installer last.
    set(VELMORA_SIGN_CERTIFICATE "$ENV{VELMORA_SIGN_CERTIFICATE}" CACHE FILEPATH
        "PEM certificate (chain) to sign the Windows program and installer with")
    set(VELMORA_SIGN_KEY "$ENV{VELMORA_SIGN_KEY}" CACHE FILEPATH
        "PEM private key of VELMORA_SIGN_CERTIFICATE")
    # An RFC 3161 time-stamp authority: a signature with its time stamp stays
    # valid after the certificate has expired.
    set(VELMORA_SIGN_TIMESTAMP_URL "$ENV{VELMORA_SIGN_TIMESTAMP_URL}" CACHE STRING
        "Address of an RFC 3161 time-stamp authority for the Windows signatures")
    if(VELMORA_SIGN_CERTIFICATE AND VELMORA_SIGN_KEY)
        find_program(VELMORA_OSSLSIGNCODE osslsigncode REQUIRED)
        # One command that signs the file it is given: CPack's scripts and
        # NSIS (for the uninstaller) call it without any quoting of their own.
        set(velmora_sign_command ${CMAKE_BINARY_DIR}/sign-windows-file.sh)
        file(CONFIGURE OUTPUT ${velmora_sign_command} CONTENT [[#!/bin/sh
exec '@PROJECT_SOURCE_DIR@/scripts/windows/sign.sh' '@VELMORA_OSSLSIGNCODE@' '@VELMORA_SIGN_CERTIFICATE@' '@VELMORA_SIGN_KEY@' "$1" '@VELMORA_SIGN_TIMESTAMP_URL@'
]] @ONLY)
        file(CHMOD ${velmora_sign_command} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
            GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
        set(CPACK_VELMORA_SIGN_COMMAND ${velmora_sign_command})
        set(CPACK_VELMORA_UNINSTALLER_SIGNING "!uninstfinalize '${velmora_sign_command} %1' = 0")
        list(APPEND CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/windows/SignProgram.cmake)
        set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/windows/SignPackages.cmake)
        if(VELMORA_SIGN_TIMESTAMP_URL)
            message(STATUS "Windows program and installer: signed with ${VELMORA_SIGN_CERTIFICATE}, "
                           "time-stamped by ${VELMORA_SIGN_TIMESTAMP_URL}")
        else()
            message(STATUS "Windows program and installer: signed with ${VELMORA_SIGN_CERTIFICATE}, "
                           "without a time stamp: the signatures are valid only until the "
                           "certificate expires (set VELMORA_SIGN_TIMESTAMP_URL to an RFC 3161 "
                           "time-stamp authority)")
        endif()
    else()
        set(CPACK_VELMORA_UNINSTALLER_SIGNING "")
        message(STATUS "Windows program and installer: unsigned "
                       "(set VELMORA_SIGN_CERTIFICATE and VELMORA_SIGN_KEY to sign them)")
    endif()
endif()

include(CPack)
