# Runs the host in a full-screen mode the display does not offer, one that a
# player's option file adds, and checks that it says so and exits with 1:
#
#   cmake -DHOST=orvane_host -DLIBRARY=liborvane_gl.so [-DEMULATOR=wine-run.sh|DIR]
#         -DWORK_DIR=dir -P refused_mode.cmake
string(REPLACE "|" ";" emulator "${EMULATOR}")
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(WRITE ${WORK_DIR}/orvane_gl.ini "modes = 1600x900\n")
execute_process(COMMAND ${emulator} ${HOST} --library ${LIBRARY} --mode 1600x900 --fullscreen --frames 1
                        --output ${WORK_DIR}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result STREQUAL "1")
  message(FATAL_ERROR "the host ended with '${result}', not 1:\n${output}")
endif()
if(NOT output MATCHES "error: the library could not set the mode 1600x900 \\(full screen\\); see ")
  message(FATAL_ERROR "the host did not name the refused mode:\n${output}")
endif()
file(READ ${WORK_DIR}/ogllog.txt log)
if(NOT log MATCHES "SetMode\\(\\): 1600x900 32 bits \\(fullscreen\\)\nSetMode\\(\\): 1600x900 32 bits not offered by the display\n")
  message(FATAL_ERROR "the log does not say why the mode was refused:\n${log}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
message(STATUS "the host reports the refused mode and exits with 1")
