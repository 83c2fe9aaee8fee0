# `make deb`: one Debian package, gorvex, with the programs, the kit's
# libraries and header, the manual pages and the documents. Built from a
# tree configured with the prefix /usr (see the Makefile).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME gorvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "GORVEX maintainers <gorvex@localhost.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "noughts and crosses door for BBSes, with the Lintel door kit")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "noughts and crosses door for BBSes, with the Lintel door kit
 GORVEX is a game door for bulletin-board systems: noughts and crosses
 against the computer, with a monthly score table, a daily play limit and
 a hall of fame. gxsetup writes its settings; lintel-monitor watches and
 types into doors that run headless.
 .
 Lintel is the door kit GORVEX is built on, for door programs in C and
 C++: drop files of the classic BBS packages, the caller's line (standard
 I/O, a socket, a serial device), the sysop's screen and status line.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://gorvex.invalid/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})

# Debian wants a copyright file and a compressed changelog in the package's
# documentation directory.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright DESTINATION ${LINTEL_INSTALL_DOCDIR})
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${CMAKE_BINARY_DIR}/dist/changelog @ONLY)
set(_changelog "${CMAKE_BINARY_DIR}/dist/changelog.Debian.gz")
add_custom_command(OUTPUT ${_changelog}
  COMMAND sh -c "gzip -9n < changelog > changelog.Debian.gz"
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/dist
  DEPENDS ${CMAKE_BINARY_DIR}/dist/changelog VERBATIM)
add_custom_target(lintel_changelog ALL DEPENDS ${_changelog})
install(FILES ${_changelog} DESTINATION ${LINTEL_INSTALL_DOCDIR})

include(CPack)
