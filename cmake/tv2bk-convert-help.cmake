# SPDX-License-Identifier: MIT
# One conversion step of tv2bk_convert_help, run as
#   cmake -DTV2BK=tool -DINPUT=a.tav -DOUTPUT=dir/a.hlp -P tv2bk-convert-help.cmake
# The tool writes into a file beside OUTPUT that replaces OUTPUT only when the run succeeded,
# so a failed run never leaves an output that looks newer than its source. The console text
# (banner and percentages) is kept and shown only when the run fails.
foreach(var TV2BK INPUT OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "tv2bk-convert-help.cmake: -D${var}=... is required")
  endif()
endforeach()

set(partial "${OUTPUT}.part")
cmake_path(GET OUTPUT PARENT_PATH output_dir)
file(MAKE_DIRECTORY "${output_dir}")
execute_process(COMMAND "${TV2BK}" "${INPUT}" "${partial}"
  OUTPUT_VARIABLE console ERROR_VARIABLE console RESULT_VARIABLE status)
if(status STREQUAL "0")
  file(RENAME "${partial}" "${OUTPUT}")
  return()
endif()

file(REMOVE "${partial}" "${OUTPUT}")
string(REPLACE "\r\n" "\n" console "${console}")
message(NOTICE "${console}")
message(FATAL_ERROR "tv2bk failed (exit status ${status}) converting ${INPUT}")
