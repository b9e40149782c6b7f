# The Debian packages: `cpack -G DEB` in the build folder makes two, from
# what `cmake --install` puts in place below /usr, with the library
# dependencies worked out by dpkg-shlibdeps:
#   purgomat_<version>-<revision>_<arch>.deb          the program for users
#   purgomat-release_<version>-<revision>_<arch>.deb  the maker's tool that
#                                                     publishes updates
# Each install rule names its package as its component; rules without one
# belong to purgomat (CMAKE_INSTALL_DEFAULT_COMPONENT_NAME).
set(PURGOMAT_PACKAGE_MAINTAINER "Purgomat maintainers <maintainers@purgomat.example>"
    CACHE STRING "Maintainer field of the Debian package")
# The program's version is the upstream part; the revision counts the
# packagings of one version, as in every Debian package of upstream code.
set(PURGOMAT_PACKAGE_REVISION 1 CACHE STRING "Debian revision of the packages")

# /usr/share/doc/<package> of each package: the machine-readable copyright
# and the changelog, whose entry carries the package's version; and what
# lintian is told to pass over, each with its reason. Dates are
# the build's (SOURCE_DATE_EPOCH when set, for a reproducible package).
string(TIMESTAMP PURGOMAT_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP PURGOMAT_COPYRIGHT_YEAR "%Y" UTC)
set(PURGOMAT_DEB_VERSION ${PROJECT_VERSION}-${PURGOMAT_PACKAGE_REVISION})
foreach(PURGOMAT_DEB_PACKAGE purgomat purgomat-release)
  set(doc ${CMAKE_BINARY_DIR}/doc/${PURGOMAT_DEB_PACKAGE})
  configure_file(packaging/debian/changelog.in ${doc}/changelog.Debian @ONLY)
  purgomat_gzip(${doc}/changelog.Debian ${doc}/changelog.Debian.gz)
  configure_file(packaging/debian/copyright.in ${doc}/copyright @ONLY)
  install(FILES ${doc}/changelog.Debian.gz ${doc}/copyright
          DESTINATION share/doc/${PURGOMAT_DEB_PACKAGE} COMPONENT ${PURGOMAT_DEB_PACKAGE})
  install(FILES packaging/debian/lintian-overrides DESTINATION share/lintian/overrides
          RENAME ${PURGOMAT_DEB_PACKAGE} COMPONENT ${PURGOMAT_DEB_PACKAGE})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME purgomat)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${PURGOMAT_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Binaries of any build type go into the package without their debug data.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL purgomat purgomat-release)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${PURGOMAT_PACKAGE_REVISION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PURGOMAT_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PURGOMAT_WEBSITE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# Each description's first line is its package's summary.
set(CPACK_DEBIAN_PURGOMAT_PACKAGE_NAME purgomat)
set(CPACK_DEBIAN_PURGOMAT_DESCRIPTION
    "keeps chosen folders free of unwanted files\n"
    "Purgomat removes the files that a list of filters (*.tmp, thumbs.db) matches\n"
    "from a list of watched folders and all of their subfolders, deleting them or\n"
    "moving them to the trash: on demand, every N minutes from its window, or from\n"
    "purgomat-clean in a terminal, a cron job or the systemd user timer it ships.")
string(JOIN "" CPACK_DEBIAN_PURGOMAT_DESCRIPTION ${CPACK_DEBIAN_PURGOMAT_DESCRIPTION})
# Besides the libraries dpkg-shlibdeps finds, what the program loads at run
# time: Qt's window system plugins (without them the window cannot start on
# a minimal system) and Qt's German texts for its own dialogs. Links open
# in the desktop's browser through xdg-open.
set(CPACK_DEBIAN_PURGOMAT_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n")
set(CPACK_DEBIAN_PURGOMAT_PACKAGE_RECOMMENDS xdg-utils)

set(CPACK_DEBIAN_PURGOMAT-RELEASE_PACKAGE_NAME purgomat-release)
set(CPACK_DEBIAN_PURGOMAT-RELEASE_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PURGOMAT-RELEASE_DESCRIPTION
    "publishes signed updates of Purgomat\n"
    "purgomat-release is the tool of the maker of a Purgomat build: it makes the\n"
    "Ed25519 key pair whose public half the build carries, writes the update\n"
    "information file from a readable description, and signs and verifies a\n"
    "release with the files it lists. Users of the program do not need it.")
string(JOIN "" CPACK_DEBIAN_PURGOMAT-RELEASE_DESCRIPTION ${CPACK_DEBIAN_PURGOMAT-RELEASE_DESCRIPTION})

include(CPack)
