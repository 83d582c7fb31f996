# Cross build of the 64-bit Windows library with Debian's MinGW-w64 x86_64
# toolchain (package g++-mingw-w64-x86-64-posix). The test programs run under
# 64-bit Wine:
#
#   cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(ORV_MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
