# SPDX-License-Identifier: MIT
# Help conversion as a build step, for projects that find_package(tv2bk): a rule per Tavimo
# source that runs tv2bk::tv2bk, and a CTest test that runs tv2bk::tv2bk-check over the sources.
include_guard(GLOBAL)

# The wrapper each conversion rule runs (cmake -P), kept beside this file.
set(_tv2bk_convert_script "${CMAKE_CURRENT_LIST_DIR}/tv2bk-convert-help.cmake")

# tv2bk_convert_help(TARGET name SOURCES a.tav ... [OUTPUT_DIRECTORY dir] [ALL])
#   Adds the target NAME that converts each source a.tav into DIR/a.hlp (DIR defaults to the
#   current binary directory). tv2bk runs in the current source directory and gets each source
#   as written here, so that its messages name it so and a deep tree leaves its names short. A
#   rule reruns when its source or the tv2bk command changes. The console text of a successful
#   run stays out of the build log; a failed run prints it, with the tool's message, removes the
#   output and stops the build.
function(tv2bk_convert_help)
  cmake_parse_arguments(PARSE_ARGV 0 arg "ALL" "TARGET;OUTPUT_DIRECTORY" "SOURCES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tv2bk_convert_help: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_TARGET OR NOT arg_SOURCES)
    message(FATAL_ERROR "tv2bk_convert_help: TARGET and SOURCES are required")
  endif()
  if(NOT TARGET tv2bk::tv2bk)
    message(FATAL_ERROR "tv2bk_convert_help: the command tv2bk::tv2bk is not defined")
  endif()
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}")
  if(arg_OUTPUT_DIRECTORY)
    cmake_path(ABSOLUTE_PATH arg_OUTPUT_DIRECTORY BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
               OUTPUT_VARIABLE out_dir)
  endif()

  set(outputs "")
  foreach(source IN LISTS arg_SOURCES)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
               OUTPUT_VARIABLE input)
    cmake_path(GET source STEM LAST_ONLY stem)
    set(output "${out_dir}/${stem}.hlp")
    if(output IN_LIST outputs)
      message(FATAL_ERROR "tv2bk_convert_help: two sources make ${output}")
    endif()
    list(APPEND outputs "${output}")
    add_custom_command(OUTPUT "${output}"
      COMMAND "${CMAKE_COMMAND}" "-DTV2BK=$<TARGET_FILE:tv2bk::tv2bk>"
              "-DWORKING_DIRECTORY=${CMAKE_CURRENT_SOURCE_DIR}" "-DINPUT=${source}"
              "-DOUTPUT=${output}" -P "${_tv2bk_convert_script}"
      DEPENDS "${input}" "$<TARGET_FILE:tv2bk::tv2bk>" "${_tv2bk_convert_script}"
      COMMENT "Converting ${source} into ${stem}.hlp"
      VERBATIM)
  endforeach()

  set(all "")
  if(arg_ALL)
    set(all ALL)
  endif()
  add_custom_target(${arg_TARGET} ${all} DEPENDS ${outputs} SOURCES ${arg_SOURCES})
endfunction()

# tv2bk_check_help(NAME SOURCES a.tav ... [WARNINGS_AS_ERRORS])
#   Adds the CTest test NAME that runs tv2bk-check over the sources as one help project, from
#   the current source directory so that its diagnostics name the files as written here.
function(tv2bk_check_help name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "WARNINGS_AS_ERRORS" "" "SOURCES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tv2bk_check_help: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "tv2bk_check_help: SOURCES are required")
  endif()
  if(NOT TARGET tv2bk::tv2bk-check)
    message(FATAL_ERROR "tv2bk_check_help: the command tv2bk::tv2bk-check is not defined")
  endif()
  set(options "")
  if(arg_WARNINGS_AS_ERRORS)
    set(options --warnings-as-errors)
  endif()
  add_test(NAME ${name}
    COMMAND "$<TARGET_FILE:tv2bk::tv2bk-check>" ${options} ${arg_SOURCES}
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
endfunction()
