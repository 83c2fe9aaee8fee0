# SPDX-License-Identifier: MIT
# `make deb`: three Debian packages from one tree configured with the prefix
# /usr (see the Makefile): gorvex (the game, its setup program and the
# sysop's monitor), liblintel1 (the kit's shared library) and liblintel-dev
# (header, static library, pkg-config and CMake files, lintel(3), examples).
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL gorvex lib dev)
set(CPACK_PACKAGE_NAME gorvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "GORVEX maintainers <gorvex@localhost.invalid>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://gorvex.invalid/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})

set(CPACK_DEBIAN_GORVEX_PACKAGE_NAME gorvex)
set(CPACK_DEBIAN_GORVEX_PACKAGE_SECTION games)
set(CPACK_DEBIAN_GORVEX_DESCRIPTION "noughts and crosses door for bulletin-board systems
GORVEX is a game door for bulletin-board systems on Linux: noughts and
crosses against the computer, with a monthly score table, a daily play
limit and a hall of fame. It reads the caller's drop file of the classic
BBS packages and plays over standard I/O, a socket or a serial device.

gxsetup writes the game's settings; lintel-monitor watches and types into
doors that run headless.")

set(CPACK_DEBIAN_LIB_PACKAGE_NAME liblintel${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIB_DESCRIPTION "Lintel door kit for BBS door programs (shared library)
Lintel is a door kit for programs that a bulletin-board system starts for
one caller, in C and C++: drop files of the classic BBS packages, the
caller's line (standard I/O, a socket, a serial device), the sysop's
screen, status line and keys, carrier, inactivity and time limits.

This package holds the shared library.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME liblintel-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# ncursesw's development files are needed only to link the static
# library (pkg-config --static, Lintel::lintel_static): recommended, not
# required, as a door built on the shared library needs none of them.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "liblintel${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEV_PACKAGE_RECOMMENDS "libncurses-dev")
set(CPACK_DEBIAN_DEV_DESCRIPTION "Lintel door kit for BBS door programs (development files)
Lintel is a door kit for programs that a bulletin-board system starts for
one caller, in C and C++: drop files of the classic BBS packages, the
caller's line (standard I/O, a socket, a serial device), the sysop's
screen, status line and keys, carrier, inactivity and time limits.

This package holds the header, the static library, the pkg-config and
CMake package files, the manual page and two example doors. Linking the
static library also needs libncurses-dev.")

# The library's shlibs entry, and the ldconfig trigger that lintian asks
# for (CPack's maintainer scripts also call ldconfig, which it only warns of).
set(_deb "${CMAKE_BINARY_DIR}/dist/deb")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
file(COPY ${CMAKE_CURRENT_LIST_DIR}/debian/triggers DESTINATION ${_deb})
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA "${_deb}/triggers")

# Debian wants a copyright file and a compressed changelog (changelog.gz for
# a native package) in each package's documentation directory.
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${_deb}/changelog @ONLY)
set(_changelog "${_deb}/changelog.gz")
add_custom_command(OUTPUT ${_changelog}
  COMMAND sh -c "gzip -9n < changelog > changelog.gz"
  WORKING_DIRECTORY ${_deb}
  DEPENDS ${_deb}/changelog VERBATIM)
add_custom_target(lintel_changelog ALL DEPENDS ${_changelog})
foreach(pair "gorvex;gorvex" "lib;liblintel${PROJECT_VERSION_MAJOR}" "dev;liblintel-dev")
  list(GET pair 0 component)
  list(GET pair 1 package)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${_changelog}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()

include(CPack)
