# SPDX-License-Identifier: MIT
# Prints the build directory that a configure preset of CMakePresets.json names, relative to the
# source root, so that the Makefile takes every build directory from the presets and names none
# itself. Without PRESET, prints the directories of all visible configure presets, one a line.
#   cmake -DPRESET=NAME -P cmake/preset-dir.cmake
cmake_minimum_required(VERSION 3.25)
get_filename_component(source_dir "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
file(READ "${source_dir}/CMakePresets.json" presets)
string(JSON preset_count LENGTH "${presets}" configurePresets)
math(EXPR last "${preset_count} - 1")

# The index of the configure preset called `name` in `out`, or a fatal error.
function(find_preset name out)
  foreach(i RANGE ${last})
    string(JSON candidate GET "${presets}" configurePresets ${i} name)
    if(candidate STREQUAL name)
      set(${out} ${i} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "CMakePresets.json has no configure preset \"${name}\"")
endfunction()

# The binaryDir of `name` as written, its own or else the first inherited one's, in `out`.
function(binary_dir name out)
  find_preset("${name}" i)
  string(JSON dir ERROR_VARIABLE missing GET "${presets}" configurePresets ${i} binaryDir)
  if(missing)
    string(JSON kind ERROR_VARIABLE none TYPE "${presets}" configurePresets ${i} inherits)
    if(none)
      message(FATAL_ERROR "configure preset \"${name}\" names no binaryDir")
    endif()
    if(kind STREQUAL "STRING")
      string(JSON parent GET "${presets}" configurePresets ${i} inherits)
    else()
      string(JSON parent GET "${presets}" configurePresets ${i} inherits 0)
    endif()
    binary_dir("${parent}" dir)
  endif()
  set(${out} "${dir}" PARENT_SCOPE)
endfunction()

# Prints the directory of `name`, its macros expanded and relative to the source root.
function(print_dir name)
  binary_dir("${name}" dir)
  string(REPLACE "\${presetName}" "${name}" dir "${dir}")
  string(REPLACE "\${sourceDir}/" "" dir "${dir}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${dir}")
endfunction()

if(DEFINED PRESET)
  print_dir("${PRESET}")
else()
  foreach(i RANGE ${last})
    string(JSON hidden ERROR_VARIABLE visible GET "${presets}" configurePresets ${i} hidden)
    if(visible OR NOT hidden)
      string(JSON name GET "${presets}" configurePresets ${i} name)
      print_dir("${name}")
    endif()
  endforeach()
endif()
