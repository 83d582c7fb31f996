# Runs the minimal example and checks the frame it read back:
#
#   cmake -DEXAMPLE=minimal -DLIBRARY=liborvane_gl.so [-DEMULATOR=wine-run.sh|DIR]
#         -DWORK_DIR=dir -P check_minimal.cmake
#
# The picture, in the window's pixels (x from the left, y from the top):
# a dark blue background; a red and yellow checkerboard in x 32-287,
# y 48-431, squares of 32 pixels, red in the bottom-left one; an RGBA quad
# in x 352-607 with green above y 240 and blue below; a white line across
# the window at y 455 or 456 (its GL row lies on a pixel edge, so either
# rasterisation is right).
string(REPLACE "|" ";" emulator "${EMULATOR}")
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${emulator} ${EXAMPLE} ${LIBRARY} frame.ppm WORKING_DIRECTORY ${WORK_DIR}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  file(READ ${WORK_DIR}/ogllog.txt log)
  message(FATAL_ERROR "the example failed (${result}):\n${output}\nogllog.txt:\n${log}")
endif()

set(ppm ${WORK_DIR}/frame.ppm)
file(READ ${ppm} header LIMIT 15)
if(NOT header STREQUAL "P6\n640 480\n255\n")
  message(FATAL_ERROR "frame.ppm does not start with a 640x480 P6 header: '${header}'")
endif()
set(failures "")
# expect(x y r g b): the pixel is within 8 of the colour in every channel
# (RGB565 keeps 5 or 6 bits of each).
function(expect x y r g b)
  math(EXPR offset "15 + 3 * (${y} * 640 + ${x})")
  file(READ ${ppm} pixel OFFSET ${offset} LIMIT 3 HEX)
  set(got "")
  foreach(channel 0 1 2)
    math(EXPR start "${channel} * 2")
    string(SUBSTRING ${pixel} ${start} 2 hex)
    math(EXPR value "0x${hex}")
    list(APPEND got ${value})
  endforeach()
  set(want ${r} ${g} ${b})
  foreach(channel 0 1 2)
    list(GET got ${channel} have)
    list(GET want ${channel} expected)
    math(EXPR difference "${have} - ${expected}")
    if(difference GREATER 8 OR difference LESS -8)
      set(failures "${failures}\n  (${x}, ${y}): ${got}, expected ${want}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

expect(5 5 0 0 66)          # background
expect(320 240 0 0 66)      # between the quads
expect(48 415 255 0 0)      # checkerboard, bottom-left square
expect(80 415 255 255 0)    # its right neighbour
expect(48 383 255 255 0)    # the square above it
expect(270 64 255 0 0)      # top-right square (7 + 7 is even)
expect(480 100 0 255 0)     # RGBA quad, upper half
expect(480 400 0 0 255)     # RGBA quad, lower half
# The line: white at one of its two possible rows in every column tested.
foreach(x 20 320 620)
  set(before "${failures}")
  expect(${x} 455 255 255 255)
  if(NOT failures STREQUAL before)
    set(failures "${before}")
    expect(${x} 456 255 255 255)
  endif()
endforeach()
expect(320 452 0 0 66)      # but only there
expect(320 459 0 0 66)
if(failures)
  message(FATAL_ERROR "frame.ppm differs from the expected picture:${failures}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
message(STATUS "the example's frame has the expected pixels")
