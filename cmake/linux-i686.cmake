# The Linux library and reference host built for 32-bit x86 with the machine's
# g++ (-m32, package g++-multilib) against Debian's i386 libraries. It renders
# through the same 32-bit Mesa as the 32-bit DLL under Wine, which makes it the
# Linux build that the 32-bit DLL's screenshots are compared with:
#
#   cmake -S . -B build/linux32 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i686.cmake -DORV_TESTS=OFF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
# Only the i386 libraries: never the machine's own 64-bit ones.
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)
set(FIND_LIBRARY_USE_LIB64_PATHS OFF)
