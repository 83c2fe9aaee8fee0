# Installing GORVEX and the Lintel kit: `make install` (cmake --install) and
# `make deb` (CPack). The kit goes out as one library, liblintel.a and
# liblintel.so.N, carrying the kit with its text screen and console, beside
# its C/C++ header, a pkg-config file and a CMake package.
include(GNUInstallDirs)

# A game's programs go to games/ under the prefix (/usr/games, /usr/local/games).
set(LINTEL_INSTALL_GAMESDIR "games" CACHE STRING "Directory under the prefix for the game's programs")
set(LINTEL_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/Lintel")

# One set of position-independent objects for both libraries, built from the
# same sources and include folders as the in-tree kit targets.
set(_lintel_parts lintel lintel_screen lintel_console)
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
install(TARGETS gorvex gxsetup RUNTIME DESTINATION ${LINTEL_INSTALL_GAMESDIR})
install(TARGETS lintel-monitor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The kit.
install(TARGETS lintel_shared LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_SKIP)
install(TARGETS lintel_shared LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_ONLY)
install(TARGETS lintel_static ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES doorkit/include/lintel.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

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
configure_file(${CMAKE_CURRENT_LIST_DIR}/lintel.pc.in ${_lintel_dist}/lintel.pc @ONLY)
install(FILES ${_lintel_dist}/lintel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# CMake package: find_package(Lintel) gives Lintel::lintel (shared) and
# Lintel::lintel_static; the files are found relative to the package's own
# place, so a copy under DESTDIR or a moved prefix works.
file(RELATIVE_PATH LINTEL_CONFIG_TO_PREFIX "/${LINTEL_INSTALL_CMAKEDIR}" "/")
configure_file(${CMAKE_CURRENT_LIST_DIR}/LintelConfig.cmake.in ${_lintel_dist}/LintelConfig.cmake @ONLY)
include(CMakePackageConfigHelpers)
write_basic_package_version_file(${_lintel_dist}/LintelConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${_lintel_dist}/LintelConfig.cmake ${_lintel_dist}/LintelConfigVersion.cmake
  DESTINATION ${LINTEL_INSTALL_CMAKEDIR})

set(LINTEL_INSTALL_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/gorvex")

# Manual pages, with the version and the installed places filled in.
set(LINTEL_MAN_DATE "2026-12-31")
set(LINTEL_MAN_EXAMPLES "${CMAKE_INSTALL_PREFIX}/${LINTEL_INSTALL_DOCDIR}/examples/door")
set(_lintel_man "${CMAKE_BINARY_DIR}/man")
set(LINTEL_MAN_PAGES gorvex.6 gxsetup.6 lintel-monitor.1 lintel.3)
foreach(page ${LINTEL_MAN_PAGES})
  configure_file(${CMAKE_SOURCE_DIR}/man/${page}.in ${_lintel_man}/${page} @ONLY)
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${page})
  install(FILES ${_lintel_man}/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()

# Documents and the sample settings; the examples for door authors.
install(FILES README.md DESTINATION ${LINTEL_INSTALL_DOCDIR})
install(FILES sample/GORVEX.CFG DESTINATION ${LINTEL_INSTALL_DOCDIR}/examples)
install(FILES examples/hello.c examples/hello.cpp examples/CMakeLists.txt
  DESTINATION ${LINTEL_INSTALL_DOCDIR}/examples/door)

# The in-tree build of the examples, linked as an outside door would be.
add_subdirectory(examples)

include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
