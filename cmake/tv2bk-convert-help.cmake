# SPDX-License-Identifier: MIT
# One conversion step of tv2bk_convert_help, run as
#   cmake -DTV2BK=tool -DWORKING_DIRECTORY=dir -DINPUT=a.tav -DOUTPUT=/abs/a.hlp
#         -P tv2bk-convert-help.cmake
# The tool runs in WORKING_DIRECTORY and gets INPUT as written (relative to that folder), or an
# absolute INPUT by the shorter of it and its name relative to that folder, so that its messages
# name the source as the project writes it and a deep tree keeps its names short. It writes into
# a file beside OUTPUT that replaces OUTPUT only when the run succeeded, so a failed run never
# leaves an output that looks newer than its source. The console text (banner and
# percentages) is kept and shown only when the run fails.
foreach(var TV2BK WORKING_DIRECTORY INPUT OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "tv2bk-convert-help.cmake: -D${var}=... is required")
  endif()
endforeach()

set(partial "${OUTPUT}.part")
cmake_path(GET OUTPUT PARENT_PATH output_dir)
file(MAKE_DIRECTORY "${output_dir}")

# Each name as the shorter of its absolute form and its form relative to the working directory.
include("${CMAKE_CURRENT_LIST_DIR}/tv2bkHelp.cmake")
_tv2bk_short_name("${INPUT}" "${WORKING_DIRECTORY}" input_name)
_tv2bk_short_name("${partial}" "${WORKING_DIRECTORY}" partial_name)

execute_process(COMMAND "${TV2BK}" "${input_name}" "${partial_name}"
  WORKING_DIRECTORY "${WORKING_DIRECTORY}"
  OUTPUT_VARIABLE console ERROR_VARIABLE console RESULT_VARIABLE status)
if(status STREQUAL "0")
  file(RENAME "${partial}" "${OUTPUT}")
  return()
endif()

file(REMOVE "${partial}" "${OUTPUT}")
string(REPLACE "\r\n" "\n" console "${console}")
message(NOTICE "${console}")
message(FATAL_ERROR "tv2bk failed (exit status ${status}) converting ${INPUT}")
