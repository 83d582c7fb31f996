# What `cmake --install` puts into a prefix, and the packages CPack makes of
# it. Linux: the library with its SONAME links, the header, a CMake package
# (orvane_gl::headers, orvane_gl::orvane_gl), a pkg-config file and the
# documents. Windows: the DLL, the header and the documents.
#
# Debian packages: liborvane-gl1 (the library) and liborvane-gl-dev (header,
# link, CMake and pkg-config files), from a tree configured with
# -DCMAKE_INSTALL_PREFIX=/usr -DORV_DEBIAN_PACKAGE=ON (scripts/package.sh).
option(ORV_INSTALL "Generate the install rules" ${PROJECT_IS_TOP_LEVEL})
option(ORV_DEBIAN_PACKAGE "Lay out the documents as Debian packages want them" OFF)
if(NOT ORV_INSTALL)
  return()
endif()

# The version has one source of truth per language: the project's, and the
# header's macros, which hosts read. They must agree.
file(STRINGS ${PROJECT_SOURCE_DIR}/include/orvane_gl.h orv_header_version REGEX "^#define ORV_VERSION_(MAJOR|MINOR) ")
string(REGEX REPLACE ".*MAJOR ([0-9]+).*MINOR ([0-9]+).*" "\\1.\\2" orv_header_version "${orv_header_version}")
if(NOT orv_header_version VERSION_EQUAL PROJECT_VERSION)
  message(FATAL_ERROR "include/orvane_gl.h says version ${orv_header_version}, the project ${PROJECT_VERSION}")
endif()

set(ORV_CONTACT "orvane_gl developers <orvane-gl@example.org>")
set(ORV_DEB_RUNTIME liborvane-gl${PROJECT_VERSION_MAJOR})
set(ORV_DEB_DEV liborvane-gl-dev)
set(ORV_DOCUMENTS ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
set(ORV_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/orvane_gl)

if(WIN32)
  # The layout of the zip: the DLL and the documents at the top, the header
  # in include/.
  install(TARGETS orvane_gl RUNTIME DESTINATION . COMPONENT runtime)
  install(FILES include/orvane_gl.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
  install(FILES ${ORV_DOCUMENTS} DESTINATION . COMPONENT runtime)
  install(FILES examples/minimal.c DESTINATION examples COMPONENT dev)
else()
  # The include directory comes with orvane_gl::headers, which the library
  # target links: named once.
  install(TARGETS orvane_gl orvane_gl_headers EXPORT orvane_gl_targets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
                  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  # The desktop-restore helper lies in the library's folder of its own beside
  # the library, where the library looks for it.
  install(TARGETS orvane_gl_restore RUNTIME DESTINATION ${CMAKE_INSTALL_LIBDIR}/${ORV_HELPER_FOLDER} COMPONENT runtime)
  install(FILES include/orvane_gl.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
  install(EXPORT orvane_gl_targets NAMESPACE orvane_gl:: FILE orvane_glTargets.cmake
          DESTINATION ${ORV_CMAKE_DIR} COMPONENT dev)
  include(CMakePackageConfigHelpers)
  configure_package_config_file(cmake/orvane_glConfig.cmake.in ${PROJECT_BINARY_DIR}/orvane_glConfig.cmake
                                INSTALL_DESTINATION ${ORV_CMAKE_DIR})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/orvane_glConfigVersion.cmake
                                   COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/orvane_glConfig.cmake ${PROJECT_BINARY_DIR}/orvane_glConfigVersion.cmake
          DESTINATION ${ORV_CMAKE_DIR} COMPONENT dev)

  # pkg-config: the prefix is found from the file's own place, so the file
  # stays right wherever `cmake --install --prefix` puts the tree; a Debian
  # package names its prefix as it is (/usr), so that pkg-config sees the
  # system's directories and leaves them out.
  file(RELATIVE_PATH orv_pc_prefix_from_pcfiledir /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  set(ORV_PC_PREFIX "\${pcfiledir}/${orv_pc_prefix_from_pcfiledir}")
  if(ORV_DEBIAN_PACKAGE)
    set(ORV_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
  endif()
  configure_file(cmake/orvane_gl.pc.in ${PROJECT_BINARY_DIR}/orvane_gl.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/orvane_gl.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

  if(ORV_DEBIAN_PACKAGE)
    # Each package has its own documentation folder with the copyright file
    # and a compressed changelog.
    find_program(ORV_GZIP gzip REQUIRED)
    set(orv_debian_changelog ${PROJECT_BINARY_DIR}/debian/changelog)
    string(TIMESTAMP orv_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
    file(WRITE ${orv_debian_changelog}
         "${ORV_DEB_RUNTIME} (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
         "  * Release ${PROJECT_VERSION}; see CHANGELOG.md.\n\n"
         " -- ${ORV_CONTACT}  ${orv_date}\n")
    execute_process(COMMAND ${ORV_GZIP} -9nf ${orv_debian_changelog} COMMAND_ERROR_IS_FATAL ANY)
    foreach(component IN ITEMS runtime dev)
      set(package ${ORV_DEB_RUNTIME})
      if(component STREQUAL "dev")
        set(package ${ORV_DEB_DEV})
      endif()
      install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
              RENAME copyright COMPONENT ${component})
      install(FILES ${orv_debian_changelog}.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
              RENAME changelog.gz COMPONENT ${component})
    endforeach()
    install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${ORV_DEB_RUNTIME}
            COMPONENT runtime)
    install(FILES examples/minimal.c DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${ORV_DEB_DEV}/examples
            COMPONENT dev)
  else()
    install(FILES ${ORV_DOCUMENTS} DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
    install(FILES examples/minimal.c DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT dev)
  endif()
endif()

# ---- CPack: the Debian packages (Linux) and the zip (Windows) -------------
set(CPACK_PACKAGE_NAME orvane_gl)
set(CPACK_PACKAGE_VENDOR "the orvane_gl developers")
set(CPACK_PACKAGE_CONTACT ${ORV_CONTACT})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
if(WIN32)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "OpenGL rendering back end for a game engine")
endif()
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_PACKAGE_FILE_NAME orvane_gl-${PROJECT_VERSION}-win64)
  else()
    set(CPACK_PACKAGE_FILE_NAME orvane_gl-${PROJECT_VERSION}-win32)
  endif()
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${ORV_DEB_RUNTIME})
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
  # The shlibs file, the symbols file and the ldconfig trigger of a Debian
  # library package;
  # its Depends are found when cpack runs (cmake/cpack_project.cmake.in).
  file(WRITE ${PROJECT_BINARY_DIR}/debian/control-extra/shlibs
       "liborvane_gl ${PROJECT_VERSION_MAJOR} ${ORV_DEB_RUNTIME} (>= ${PROJECT_VERSION})\n")
  file(WRITE ${PROJECT_BINARY_DIR}/debian/control-extra/triggers "activate-noawait ldconfig\n")
  # The symbols file: the exports of the version script, all since 1.31.
  file(READ ${PROJECT_SOURCE_DIR}/platform/linux/orvane_gl.map orv_map)
  string(REGEX MATCH "global:([^}]*)local:" orv_map "${orv_map}")
  string(REGEX MATCHALL "[A-Za-z0-9_]+" orv_exports "${CMAKE_MATCH_1}")
  set(orv_symbols "liborvane_gl.so.${PROJECT_VERSION_MAJOR} ${ORV_DEB_RUNTIME} #MINVER#\n")
  string(APPEND orv_symbols "* Build-Depends-Package: ${ORV_DEB_DEV}\n")
  foreach(name IN LISTS orv_exports)
    string(APPEND orv_symbols " ${name}@Base ${PROJECT_VERSION}\n")
  endforeach()
  file(WRITE ${PROJECT_BINARY_DIR}/debian/control-extra/symbols "${orv_symbols}")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/control-extra/shlibs
      ${PROJECT_BINARY_DIR}/debian/control-extra/symbols ${PROJECT_BINARY_DIR}/debian/control-extra/triggers)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake INPUT ${PROJECT_SOURCE_DIR}/cmake/cpack_project.cmake.in)
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake)
  set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${ORV_DEB_DEV})
  set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${ORV_DEB_RUNTIME} (= ${PROJECT_VERSION})")
  set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
      "OpenGL rendering back end for a game engine\n"
      "A dynamic library that a host game engine loads into its own process and\n"
      "drives through 17 exported functions: display modes and the GL context, a\n"
      "texture cache, triangle fans, MD2 models, fog, frame presentation and\n"
      "readback, rendering through the system's OpenGL 1.1 on X11 and GLX.")
  set(CPACK_COMPONENT_DEV_DESCRIPTION
      "OpenGL rendering back end for a game engine - development files\n"
      "The C header that declares the library's records, constants and exports,\n"
      "with the CMake package and the pkg-config file for hosts that link the\n"
      "library or load it at run time.")
  string(REPLACE ";" "" CPACK_COMPONENT_RUNTIME_DESCRIPTION "${CPACK_COMPONENT_RUNTIME_DESCRIPTION}")
  string(REPLACE ";" "" CPACK_COMPONENT_DEV_DESCRIPTION "${CPACK_COMPONENT_DEV_DESCRIPTION}")
endif()
if(PROJECT_IS_TOP_LEVEL)
  include(CPack)
endif()
