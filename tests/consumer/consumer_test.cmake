# Installs the built library into a temporary prefix and builds the consumer
# project of this folder against it three ways (find_package, pkg-config,
# add_subdirectory of the source tree), then runs each build on the X server
# named by DISPLAY and checks the pixels it read back and the log it left.
# Run by CTest:
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DLIBDIR=lib -DGENERATOR=... -DC_COMPILER=...
#         -DCXX_COMPILER=... -DOBJDUMP=... -P consumer_test.cmake
# With -DPREFIX=DIR instead of BUILD_DIR it checks a tree installed already
# (scripts/package.sh: the Debian packages unpacked), the find_package and
# pkg-config ways only.
cmake_minimum_required(VERSION 3.25)

string(RANDOM LENGTH 10 suffix)
set(temp_root $ENV{TMPDIR})
if(NOT temp_root)
  set(temp_root /tmp)
endif()
set(work ${temp_root}/orvane-consumer-${suffix})
set(prefix ${work}/prefix)
if(DEFINED PREFIX)
  set(prefix ${PREFIX})
endif()
set(expected_pixels "left=f800 right=001f")

function(fail message)
  file(REMOVE_RECURSE ${work})
  message(FATAL_ERROR "${message}")
endfunction()

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    fail("${what} failed (${status}):\n${output}")
  endif()
endfunction()

function(expect_soname file soname)
  execute_process(COMMAND ${OBJDUMP} -p ${file} OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT dynamic MATCHES "${soname}")
    fail("${file}: no ${soname} in its dynamic section")
  endif()
endfunction()

# Builds the consumer one way and runs the given program of it (with its
# arguments) in a directory of its own, where the library writes its log.
function(build_and_run way program)
  set(tree ${work}/${way})
  run("configuring the consumer (${way})" ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR} -B ${tree} -G ${GENERATOR}
      -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_BUILD_TYPE=Release
      -DORV_CONSUMER_WAY=${way} -DCMAKE_PREFIX_PATH=${prefix} -DORV_SOURCE_DIR=${SOURCE_DIR}
      -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_PACKAGE_NO_SYSTEM_PACKAGE_REGISTRY=ON)
  run("building the consumer (${way})" ${CMAKE_COMMAND} --build ${tree} --parallel 4)
  set(run_dir ${tree}/run-${program})
  file(MAKE_DIRECTORY ${run_dir})
  execute_process(COMMAND ${tree}/${program} ${ARGN} WORKING_DIRECTORY ${run_dir} RESULT_VARIABLE status
                  OUTPUT_VARIABLE all_output ERROR_VARIABLE errors OUTPUT_STRIP_TRAILING_WHITESPACE)
  # The program's own line; a GL driver may print lines of its own.
  string(REGEX MATCH "(^|\n)left=[0-9a-f]+ right=[0-9a-f]+(\n|$)" output "${all_output}")
  string(STRIP "${output}" output)
  if(NOT status EQUAL 0 OR NOT output STREQUAL expected_pixels)
    fail("${way}: ${program} exited with ${status} and printed '${all_output}' (expected '${expected_pixels}'):\n${errors}")
  endif()
  file(READ ${run_dir}/ogllog.txt log)
  if(NOT log MATCHES "^HWRAPI Init\\(\\): Orvane OpenGL renderer v1\\.31 RC1\n")
    fail("${way}: ${program} left a log that does not start with the Init line:\n${log}")
  endif()
  message(STATUS "${way}: ${program}: ${output}")
endfunction()

file(REMOVE_RECURSE ${work})
set(documents share/doc/liborvane-gl-dev/examples/minimal.c)
if(NOT DEFINED PREFIX)
  run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
  set(documents share/doc/orvane_gl/README.md share/doc/orvane_gl/LICENSE share/doc/orvane_gl/CHANGELOG.md
                share/doc/orvane_gl/examples/minimal.c)
endif()

# What the prefix must hold, links and all.
set(lib ${prefix}/${LIBDIR})
foreach(file include/orvane_gl.h ${LIBDIR}/orvane_gl/orvane_gl_restore ${LIBDIR}/cmake/orvane_gl/orvane_glConfig.cmake
             ${LIBDIR}/cmake/orvane_gl/orvane_glConfigVersion.cmake ${LIBDIR}/pkgconfig/orvane_gl.pc ${documents})
  if(NOT EXISTS ${prefix}/${file})
    fail("not installed: ${file}")
  endif()
endforeach()
foreach(link_target IN ITEMS "liborvane_gl.so:liborvane_gl.so.1" "liborvane_gl.so.1:liborvane_gl.so.1.31")
  string(REPLACE ":" ";" pair ${link_target})
  list(GET pair 0 link)
  list(GET pair 1 target)
  file(READ_SYMLINK ${lib}/${link} points_to)
  if(NOT points_to STREQUAL target)
    fail("${LIBDIR}/${link} points to '${points_to}', not ${target}")
  endif()
endforeach()
if(IS_SYMLINK ${lib}/liborvane_gl.so.1.31 OR NOT EXISTS ${lib}/liborvane_gl.so.1.31)
  fail("${LIBDIR}/liborvane_gl.so.1.31 is not the library file")
endif()
expect_soname(${lib}/liborvane_gl.so.1.31 "SONAME +liborvane_gl\\.so\\.1\n")

build_and_run(package orvane_consumer)
expect_soname(${work}/package/orvane_consumer "NEEDED +liborvane_gl\\.so\\.1\n")
build_and_run(package orvane_consumer_loaded ${lib}/liborvane_gl.so.1)
set(ENV{PKG_CONFIG_PATH} ${lib}/pkgconfig)
set(ENV{PKG_CONFIG_LIBDIR} ${lib}/pkgconfig)
if(DEFINED PREFIX)
  # A package's file names its prefix as installed, /usr, so that pkg-config
  # knows the system's directories; the unpacked root stands in for the
  # system's, whose directories are then not to be left out.
  file(STRINGS ${lib}/pkgconfig/orvane_gl.pc pc_prefix REGEX "^prefix=")
  if(NOT pc_prefix STREQUAL "prefix=/usr")
    fail("the package's orvane_gl.pc says '${pc_prefix}', not prefix=/usr")
  endif()
  string(REGEX REPLACE "/usr$" "" root ${prefix})
  set(ENV{PKG_CONFIG_SYSROOT_DIR} ${root})
  set(ENV{PKG_CONFIG_ALLOW_SYSTEM_CFLAGS} 1)
  set(ENV{PKG_CONFIG_ALLOW_SYSTEM_LIBS} 1)
endif()
build_and_run(pkg-config orvane_consumer)
if(NOT DEFINED PREFIX)
  build_and_run(subdirectory orvane_consumer)
endif()

file(REMOVE_RECURSE ${work})
