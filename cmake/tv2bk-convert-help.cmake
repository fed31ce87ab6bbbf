# SPDX-License-Identifier: MIT
# One conversion step of tv2bk_convert_help, run as
#   cmake -DTV2BK=tool -DWORKING_DIRECTORY=dir -DINPUT=a.tav -DOUTPUT=/abs/a.hlp
#         -P tv2bk-convert-help.cmake
# The tool runs in WORKING_DIRECTORY and gets INPUT as written (relative to that folder, or
# absolute), so that its messages name the source as the project writes it. It writes into a
# file beside OUTPUT that replaces OUTPUT only when the run succeeded, so a failed run never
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

# tv2bk takes no name longer than 255 bytes, which an absolute name in a deep tree soon is:
# the output is named by the shorter of its absolute form and its form relative to the working
# directory. The relative form is taken between the real folders, as the system follows a ".."
# from where a link led, not back along the link.
file(REAL_PATH "${WORKING_DIRECTORY}" real_work_dir)
file(REAL_PATH "${output_dir}" real_output_dir)
cmake_path(RELATIVE_PATH real_output_dir BASE_DIRECTORY "${real_work_dir}"
           OUTPUT_VARIABLE relative_dir)
set(partial_name "${partial}")
if(NOT relative_dir STREQUAL "" AND NOT IS_ABSOLUTE "${relative_dir}")
  cmake_path(GET partial FILENAME relative_name)
  cmake_path(APPEND relative_dir "${relative_name}" OUTPUT_VARIABLE relative_name)
  cmake_path(NORMAL_PATH relative_name)
  string(LENGTH "${relative_name}" relative_length)
  string(LENGTH "${partial}" absolute_length)
  if(relative_length LESS absolute_length)
    set(partial_name "${relative_name}")
  endif()
endif()

execute_process(COMMAND "${TV2BK}" "${INPUT}" "${partial_name}"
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
