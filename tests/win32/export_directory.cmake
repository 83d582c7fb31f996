# Reads the DLL's headers and export directory and checks the machine type and
# that the directory holds the 17 names, ordinals 1-17 in alphabetical order,
# and nothing else: the stdcall decorated names on i386, the plain names on
# x86-64 (the two orders are the same).
#   cmake -DOBJDUMP=... -DLIBRARY=orvane_gl.dll -DMACHINE=i386|x86-64 -P export_directory.cmake
set(decorated
  _ClearBuffer@12 _ClearMipMapCache@0 _ClipRect@20 _Draw2DLine@12 _DrawMD2@12 _DrawPolygon@16
  _FinishUpdate@4 _GetModeList@8 _GetTextureUsed@0 _Init@4 _ReadRect@24 _SetBlend@4 _SetPalette@8
  _SetSpecialState@8 _SetTexture@4 _SetTransform@4 _Shutdown@0)
# PE machine field and optional-header magic of each target.
if(MACHINE STREQUAL "i386")
  set(machine_field 014c)
  set(magic "010b[ \t]+\\(PE32\\)")
  set(expected ${decorated})
elseif(MACHINE STREQUAL "x86-64")
  set(machine_field 8664)
  set(magic "020b[ \t]+\\(PE32\\+\\)")
  set(expected "")
  foreach(name IN LISTS decorated)
    string(REGEX REPLACE "^_([A-Za-z0-9]+)@[0-9]+$" "\\1" name "${name}")
    list(APPEND expected ${name})
  endforeach()
else()
  message(FATAL_ERROR "MACHINE must be i386 or x86-64, not '${MACHINE}'")
endif()

# The COFF header's machine field, read from the file: the DOS header's word
# at 60 gives the offset of "PE\0\0", the machine follows it, little-endian.
file(READ ${LIBRARY} header_offset OFFSET 60 LIMIT 4 HEX)
string(REGEX REPLACE "^(..)(..)(..)(..)$" "\\4\\3\\2\\1" header_offset "${header_offset}")
math(EXPR header_offset "0x${header_offset}")
file(READ ${LIBRARY} signature OFFSET ${header_offset} LIMIT 6 HEX)
string(REGEX REPLACE "^50450000(..)(..)$" "\\2\\1" actual_machine "${signature}")
if(NOT actual_machine STREQUAL machine_field)
  message(FATAL_ERROR "PE machine field is '${signature}' at ${header_offset}, wanted 0x${machine_field} (${MACHINE})")
endif()

execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump -p ${LIBRARY} failed (${status})")
endif()
foreach(line "Magic[ \t]+${magic}\n" "Ordinal Base[ \t]+1\n" "Export Address Table[ \t]+00000011\n"
             "\\[Name Pointer/Ordinal\\] Table[ \t]+00000011\n")
  if(NOT dump MATCHES "${line}")
    message(FATAL_ERROR "headers or export directory lack '${line}'")
  endif()
endforeach()

# objdump lists each name with its ordinal less the base: "[   0] ClearBuffer".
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
message(STATUS "${MACHINE}: 17 exports, ordinals 1-17 in alphabetical order")
