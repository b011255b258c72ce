# The Debian package: `cpack -G DEB` in the build tree writes
# velmora-helper_<version>_amd64.deb with everything cmake/Install.cmake
# installs, under /usr. tests/package/run-package-check.sh builds and checks it.

set(CPACK_PACKAGE_NAME velmora-helper)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Velmora Helper developers")
set(VELMORA_PACKAGE_MAINTAINER "Velmora Helper developers <maintainers@velmora-helper.example.org>"
    CACHE STRING "The Debian package's maintainer, \"Name <address>\"")
set(CPACK_PACKAGE_CONTACT "${VELMORA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://velmora-helper.example.org/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "download helper for one software product")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Directories the package creates are rwxr-xr-x whatever the umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
if(UNIX AND NOT APPLE)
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
# is loaded at start. Links are opened with xdg-open.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk, qttranslations5-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
