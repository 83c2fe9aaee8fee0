# SPDX-License-Identifier: MIT
# Installing GORVEX and the Lintel kit: `make install` (cmake --install) and
# `make deb` (CPack). The kit goes out as one library, liblintel.a and
# liblintel.so.N, carrying the kit with its platform, text screen and
# console, beside its C/C++ header, a pkg-config file and a CMake package.
include(GNUInstallDirs)

# A game's programs go to games/ under the prefix (/usr/games, /usr/local/games).
set(LINTEL_INSTALL_GAMESDIR "games" CACHE STRING "Directory under the prefix for the game's programs")
set(LINTEL_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/Lintel")

# One set of position-independent objects for both libraries, built from the
# same sources and include folders as the in-tree kit targets.
set(_lintel_parts lintel lintel_platform lintel_screen lintel_console)
set(_lintel_sources "")
set(_lintel_includes "")
foreach(part ${_lintel_parts})
  get_target_property(srcs ${part} SOURCES)
  list(APPEND _lintel_sources ${srcs})
  list(APPEND _lintel_includes "$<TARGET_PROPERTY:${part},INCLUDE_DIRECTORIES>")
endforeach()
add_library(lintel_objects OBJECT ${_lintel_sources})
set_target_properties(lintel_objects PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(lintel_objects PRIVATE ${_lintel_includes})
target_link_libraries(lintel_objects PRIVATE PkgConfig::NCURSESW)

set(_lintel_dist "${CMAKE_BINARY_DIR}/dist")
add_library(lintel_shared SHARED $<TARGET_OBJECTS:lintel_objects>)
add_library(lintel_static STATIC $<TARGET_OBJECTS:lintel_objects>)
set_target_properties(lintel_shared PROPERTIES
  OUTPUT_NAME lintel VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
  LIBRARY_OUTPUT_DIRECTORY ${_lintel_dist})
set_target_properties(lintel_static PROPERTIES OUTPUT_NAME lintel ARCHIVE_OUTPUT_DIRECTORY ${_lintel_dist})
# Only the ln_ face is exported from the shared library.
target_link_options(lintel_shared PRIVATE "-Wl,--version-script=${CMAKE_CURRENT_LIST_DIR}/lintel.map")
set_property(TARGET lintel_shared APPEND PROPERTY LINK_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/lintel.map")
if(NOT LINTEL_SANITIZE AND NOT LINTEL_FUZZ)
  target_link_options(lintel_shared PRIVATE -Wl,--no-undefined -Wl,--as-needed)
endif()
target_link_libraries(lintel_shared PRIVATE PkgConfig::NCURSESW util)
target_link_libraries(lintel_static INTERFACE PkgConfig::NCURSESW util)
foreach(lib lintel_shared lintel_static)
  target_include_directories(${lib} INTERFACE ${CMAKE_SOURCE_DIR}/doorkit/include)
endforeach()
# In the tree, examples link these under the names the installed package gives.
add_library(Lintel::lintel ALIAS lintel_shared)
add_library(Lintel::lintel_static ALIAS lintel_static)

# The programs: the game and its setup program are games, the monitor a
# general tool for the sysop.
install(TARGETS gorvex gxsetup RUNTIME DESTINATION ${LINTEL_INSTALL_GAMESDIR} COMPONENT gorvex)
install(TARGETS lintel-monitor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT gorvex)

# The kit.
install(TARGETS lintel_shared LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_SKIP COMPONENT lib)
install(TARGETS lintel_shared LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_ONLY COMPONENT dev)
install(TARGETS lintel_static ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
# A stripped install (cmake --install --strip, CPack's packages) strips the
# static library's debug information too, which CMake leaves in archives.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/liblintel.a\" RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR \"liblintel.a could not be stripped\")
    endif()
  endif()" COMPONENT dev)
install(FILES doorkit/include/lintel.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)

# pkg-config: a C link of the static library needs the C++ runtime and what
# the kit links (Libs.private, Requires.private, with --static).
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(LINTEL_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  set(LINTEL_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(LINTEL_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(LINTEL_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
# ncursesw goes in as its libraries alone: as a Requires.private its
# compile flags (-D_XOPEN_SOURCE=600) would reach every door's build
# through --cflags, shared or static, changing what the door's system
# headers declare.
set(LINTEL_PC_NCURSES_LIBS "")
foreach(lib ${NCURSESW_STATIC_LIBRARIES})
  string(APPEND LINTEL_PC_NCURSES_LIBS " -l${lib}")
endforeach()
string(STRIP "${LINTEL_PC_NCURSES_LIBS}" LINTEL_PC_NCURSES_LIBS)
configure_file(${CMAKE_CURRENT_LIST_DIR}/lintel.pc.in ${_lintel_dist}/lintel.pc @ONLY)
install(FILES ${_lintel_dist}/lintel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# CMake package: find_package(Lintel) gives Lintel::lintel (shared) and
# Lintel::lintel_static; the files are found relative to the package's own
# place, so a copy under DESTDIR or a moved prefix works.
file(RELATIVE_PATH LINTEL_CONFIG_TO_PREFIX "/${LINTEL_INSTALL_CMAKEDIR}" "/")
configure_file(${CMAKE_CURRENT_LIST_DIR}/LintelConfig.cmake.in ${_lintel_dist}/LintelConfig.cmake @ONLY)
include(CMakePackageConfigHelpers)
write_basic_package_version_file(${_lintel_dist}/LintelConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${_lintel_dist}/LintelConfig.cmake ${_lintel_dist}/LintelConfigVersion.cmake
  DESTINATION ${LINTEL_INSTALL_CMAKEDIR} COMPONENT dev)

# Manual pages, with the version and the installed places filled in.
set(LINTEL_MAN_DATE "2026-12-31")
# The kit's copyright line, as lintel(3) quotes it, from its one place.
file(STRINGS ${CMAKE_SOURCE_DIR}/doorkit/control.cpp _banner_line REGEX "^const char kBanner\\[\\] = ")
string(REGEX MATCH "\"([^\"]*)\"" _banner_line "${_banner_line}")
set(LINTEL_BANNER "${CMAKE_MATCH_1}")
string(REPLACE "-" "\\-" LINTEL_BANNER "${LINTEL_BANNER}")
set(LINTEL_MAN_EXAMPLES "${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATAROOTDIR}/doc/liblintel-dev/examples")
set(_lintel_man "${CMAKE_BINARY_DIR}/man")
set(LINTEL_MAN_PAGES gorvex.6 gxsetup.6 lintel-monitor.1 lintel.3)
set(_lintel_man_gz "")
foreach(page ${LINTEL_MAN_PAGES})
  configure_file(${CMAKE_SOURCE_DIR}/man/${page}.in ${_lintel_man}/${page} @ONLY)
  # Installed compressed, as man-db reads them and Debian wants them.
  add_custom_command(OUTPUT ${_lintel_man}/${page}.gz
    COMMAND sh -c "gzip -9n < ${page} > ${page}.gz"
    WORKING_DIRECTORY ${_lintel_man} DEPENDS ${_lintel_man}/${page} VERBATIM)
  list(APPEND _lintel_man_gz ${_lintel_man}/${page}.gz)
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${page})
  if(section STREQUAL 3)
    set(component dev)
  else()
    set(component gorvex)
  endif()
  install(FILES ${_lintel_man}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
endforeach()
add_custom_target(lintel_man ALL DEPENDS ${_lintel_man_gz})

# Documents and the sample settings with the game; the example doors with
# the kit's development files.
set(LINTEL_INSTALL_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/gorvex")
set(LINTEL_INSTALL_DEVDOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/liblintel-dev")
install(FILES README.md DESTINATION ${LINTEL_INSTALL_DOCDIR} COMPONENT gorvex)
install(FILES sample/GORVEX.CFG DESTINATION ${LINTEL_INSTALL_DOCDIR}/examples COMPONENT gorvex)
# A node directory to try the door with, and each BBS package's set-up (its
# scripts as documents: a sysop copies one and makes it executable).
install(DIRECTORY sample/node1 contrib DESTINATION ${LINTEL_INSTALL_DOCDIR}/examples COMPONENT gorvex)
install(FILES examples/hello.c examples/hello.cpp examples/CMakeLists.txt
  DESTINATION ${LINTEL_INSTALL_DEVDOCDIR}/examples COMPONENT dev)

# The in-tree build of the examples, linked as an outside door would be.
add_subdirectory(examples)

include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
