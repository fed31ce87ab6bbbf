# SPDX-License-Identifier: MIT
# Help conversion as a build step, for projects that find_package(tv2bk): a rule per Tavimo
# source that runs tv2bk::tv2bk, and a CTest test that runs tv2bk::tv2bk-check over the sources.
include_guard(GLOBAL)

# The wrapper each conversion rule runs (cmake -P), kept beside this file; it includes this
# file for _tv2bk_short_name.
set(_tv2bk_convert_script "${CMAKE_CURRENT_LIST_DIR}/tv2bk-convert-help.cmake")

# _tv2bk_short_name(PATH WORKING_DIRECTORY OUT_VAR)
#   The tools take no name longer than 255 bytes, which an absolute name in a deep tree soon
#   is: OUT_VAR is the shorter of the absolute PATH and its form relative to WORKING_DIRECTORY.
#   A relative PATH is kept as written. The relative form is taken between the real folders,
#   as the system follows a ".." from where a link led, not back along the link.
function(_tv2bk_short_name path working_directory out_var)
  set(${out_var} "${path}" PARENT_SCOPE)
  if(NOT IS_ABSOLUTE "${path}")
    return()
  endif()
  cmake_path(GET path PARENT_PATH dir)
  cmake_path(GET path FILENAME name)
  file(REAL_PATH "${working_directory}" real_work_dir)
  file(REAL_PATH "${dir}" real_dir)
  cmake_path(RELATIVE_PATH real_dir BASE_DIRECTORY "${real_work_dir}"
             OUTPUT_VARIABLE relative_dir)
  if(relative_dir STREQUAL "" OR IS_ABSOLUTE "${relative_dir}")
    return()
  endif()
  cmake_path(APPEND relative_dir "${name}" OUTPUT_VARIABLE relative_name)
  cmake_path(NORMAL_PATH relative_name)
  string(LENGTH "${relative_name}" relative_length)
  string(LENGTH "${path}" absolute_length)
  if(relative_length LESS absolute_length)
    set(${out_var} "${relative_name}" PARENT_SCOPE)
  endif()
endfunction()

# tv2bk_convert_help(TARGET name SOURCES a.tav ... [OUTPUT_DIRECTORY dir] [ALL])
#   Adds the target NAME that converts each source a.tav into DIR/a.hlp (DIR defaults to the
#   current binary directory). tv2bk runs in the current source directory and gets each source
#   as written here, or an absolute one by the shorter of it and its name relative to that
#   directory, so that its messages name it so and a deep tree leaves its names short. A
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
#   the current source directory so that its diagnostics name the files as written here (an
#   absolute name by the shorter of it and its name relative to that directory).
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
  set(sources "")
  foreach(source IN LISTS arg_SOURCES)
    _tv2bk_short_name("${source}" "${CMAKE_CURRENT_SOURCE_DIR}" short)
    list(APPEND sources "${short}")
  endforeach()
  add_test(NAME ${name}
    COMMAND "$<TARGET_FILE:tv2bk::tv2bk-check>" ${options} ${sources}
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
endfunction()
