# Renders the host's test views with a player's option file in the output
# folder, where the library reads it:
#   cmake -DHOST=... -DLIBRARY=... -DOUTPUT=... -DOPTIONS="key = value|..." [-DARGS="..."] -P views_with_options.cmake
# The options are separated by '|'. The views and the log stay in OUTPUT.
file(REMOVE_RECURSE "${OUTPUT}")
file(MAKE_DIRECTORY "${OUTPUT}")
string(REPLACE "|" "\n" lines "${OPTIONS}")
file(WRITE "${OUTPUT}/orvane_gl.ini" "${lines}\n")
separate_arguments(extra UNIX_COMMAND "${ARGS}")
execute_process(COMMAND "${HOST}" --script test --output "${OUTPUT}" --library "${LIBRARY}" ${extra} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "orvane_host exited with ${result}; see ${OUTPUT}/ogllog.txt")
endif()
