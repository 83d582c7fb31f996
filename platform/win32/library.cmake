# The Windows library, 32- or 64-bit: WGL/GDI/user32 for the window system, kernel32
# for the log, and the C and C++ runtimes linked in, so that orvane_gl.dll
# needs nothing beyond the system's own DLLs.
target_link_libraries(orvane_core PUBLIC opengl32 glu32 gdi32 user32)
# M_PI and friends come with <cmath> on MinGW only when asked for.
target_compile_definitions(orvane_core PUBLIC WIN32_LEAN_AND_MEAN NOMINMAX _USE_MATH_DEFINES)
add_compile_definitions(_USE_MATH_DEFINES)

# The 32-bit DLL exports the stdcall decorated names, the 64-bit one the plain names.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(ORV_WIN32_DEF ${CMAKE_CURRENT_SOURCE_DIR}/platform/win32/orvane_gl_x64.def)
else()
  set(ORV_WIN32_DEF ${CMAKE_CURRENT_SOURCE_DIR}/platform/win32/orvane_gl.def)
endif()
# Only the names of the .def leave the DLL (no automatic export of every
# symbol, no undecorated aliases).
target_sources(orvane_gl PRIVATE ${ORV_WIN32_DEF})
target_link_options(orvane_gl PRIVATE -static-libgcc -static-libstdc++ -static -Wl,--no-undefined)
set_target_properties(orvane_gl PROPERTIES PREFIX "" LINK_DEPENDS ${ORV_WIN32_DEF})

# The version resource (file and product version, product name) that
# Explorer and installers read, compiled by MinGW's windres.
enable_language(RC)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/platform/win32/orvane_gl.rc.in ${CMAKE_CURRENT_BINARY_DIR}/orvane_gl.rc @ONLY)
target_sources(orvane_gl PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/orvane_gl.rc)

# The test programs and host programs built after this point run under Wine
# with no MinGW runtime DLLs beside them.
add_link_options(-static -static-libgcc -static-libstdc++)
