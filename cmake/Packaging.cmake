# The Debian package: `cpack -G DEB` in the build folder makes
# purgomat_<version>_<arch>.deb from what `cmake --install` puts in place,
# below /usr, with the library dependencies worked out by dpkg-shlibdeps.
set(PURGOMAT_PACKAGE_MAINTAINER "Purgomat maintainers <maintainers@purgomat.example>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME purgomat)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${PURGOMAT_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keeps chosen folders free of unwanted files")
set(CPACK_PACKAGE_DESCRIPTION
    "Purgomat removes the files that a list of filters (*.tmp, thumbs.db) matches\n"
    "from a list of watched folders and all of their subfolders, deleting them or\n"
    "moving them to the trash: on demand, every N minutes from its window, or from\n"
    "purgomat-clean in a terminal, a cron job or the systemd user timer it ships.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Binaries of any build type go into the package without their debug data.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME purgomat)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PURGOMAT_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's German texts for its own dialogs; the libraries' packages are added
# to this by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-translations-l10n)

include(CPack)
