# Reads the DLL's export directory with objdump and checks that it holds the
# 17 decorated names, ordinals 1-17 in alphabetical order, and nothing else.
#   cmake -DOBJDUMP=... -DLIBRARY=orvane_gl.dll -P export_directory.cmake
set(expected
  _ClearBuffer@12 _ClearMipMapCache@0 _ClipRect@20 _Draw2DLine@12 _DrawMD2@12 _DrawPolygon@16
  _FinishUpdate@4 _GetModeList@8 _GetTextureUsed@0 _Init@4 _ReadRect@24 _SetBlend@4 _SetPalette@8
  _SetSpecialState@8 _SetTexture@4 _SetTransform@4 _Shutdown@0)

execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump -p ${LIBRARY} failed (${status})")
endif()
foreach(line "Ordinal Base[ \t]+1\n" "Export Address Table[ \t]+00000011\n" "\\[Name Pointer/Ordinal\\] Table[ \t]+00000011\n")
  if(NOT dump MATCHES "${line}")
    message(FATAL_ERROR "export directory lacks '${line}'")
  endif()
endforeach()

# objdump lists each name with its ordinal less the base: "[   0] _ClearBuffer@12".
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)+" names "${dump}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" entries "${names}")
set(actual "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "\\[ *([0-9]+)\\] (.*)" "\\1 \\2" entry "${entry}")
  list(APPEND actual "${entry}")
endforeach()
set(wanted "")
set(index 0)
foreach(name IN LISTS expected)
  list(APPEND wanted "${index} ${name}")
  math(EXPR index "${index} + 1")
endforeach()
if(NOT actual STREQUAL wanted)
  message(FATAL_ERROR "export names and ordinals differ:\n  actual: ${actual}\n  wanted: ${wanted}")
endif()
message(STATUS "17 exports, ordinals 1-17 in alphabetical order")
