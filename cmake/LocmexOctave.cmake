# The modules built for GNU Octave (LOCMEX_OCTAVE): the same sources as the
# MATLAB-interface modules, compiled by Octave's mkoctfile into build/octave/ beside
# copies of toolbox/'s files, so that folder is a complete toolbox for Octave.
#
# Sets LOCMEX_OCTAVE_CLI, LOCMEX_OCTAVE_DIR and LOCMEX_OCTAVE_MODULES (the functions
# built), and the targets octave_modules and demo.
#
# Sources come from the module targets themselves, so a file added to a module's
# CMakeLists.txt reaches the Octave build too. The Octave modules are never
# instrumented: Octave loads them into an uninstrumented process.

include(${CMAKE_CURRENT_LIST_DIR}/LocmexContents.cmake)
set(LOCMEX_OCTAVE_MODULES "")
set(LOCMEX_OCTAVE_DIR ${CMAKE_BINARY_DIR}/octave)

# locmex_octave_command(<var> [PATH <folder>...] RUN <statements>): in <var>, the command
# line that runs <statements> in octave-cli, without the user's startup files, with each
# folder added to the path in turn (the last added is searched first); it exits 0 unless
# they raise an error.
function(locmex_octave_command var)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "RUN" "PATH")
  set(code "")
  foreach(dir ${arg_PATH})
    string(APPEND code "addpath('${dir}')\; ")
  endforeach()
  # Kept one argument: the statements' semicolons are no list separators.
  string(REPLACE ";" "\\;" run "${arg_RUN}")
  set(${var} ${LOCMEX_OCTAVE_CLI} --norc --no-history --quiet --no-window-system --eval "${code}${run}\; exit(0)"
      PARENT_SCOPE)
endfunction()

if(NOT LOCMEX_OCTAVE)
  return()
endif()

find_program(LOCMEX_MKOCTFILE mkoctfile)
find_program(LOCMEX_OCTAVE_CLI octave-cli)
if(NOT LOCMEX_MKOCTFILE OR NOT LOCMEX_OCTAVE_CLI)
  message(FATAL_ERROR "locmex: the Octave modules need octave-cli and mkoctfile (Debian: octave, liboctave-dev); "
                      "configure with -DLOCMEX_OCTAVE=OFF to build without them")
endif()

list(JOIN LOCMEX_CXX_FLAGS " " flags)
list(JOIN LOCMEX_GLIBC_FLOOR " " floor)
set(LOCMEX_OCTAVE_CXXFLAGS "-std=c++17 ${flags} ${floor}")

set(help_dir ${PROJECT_SOURCE_DIR}/toolbox)
set(outputs "")
# The Octave modules follow the Linux rows: their definitions and error style.
foreach(name ${LOCMEX_FUNCTIONS})
  locmex_module_sources(${name} srcs)
  set(defines -DLOCMEX_HOST_OCTAVE)
  if(NOT LOCMEX_ROW_${name}_mexa64_DEFINES STREQUAL "-")
    string(REPLACE "," ";" row_defines ${LOCMEX_ROW_${name}_mexa64_DEFINES})
    list(TRANSFORM row_defines PREPEND -D)
    list(APPEND defines ${row_defines})
  endif()
  if(LOCMEX_ROW_${name}_mexa64_ERRORS STREQUAL "message")
    list(APPEND defines -DLOCMEX_MESSAGE_ONLY_ERRORS)
  endif()
  get_target_property(module_dir ${name} SOURCE_DIR)
  file(GLOB headers ${module_dir}/*.h ${PROJECT_SOURCE_DIR}/host/*.h ${PROJECT_SOURCE_DIR}/common/*.h)
  set(out ${LOCMEX_OCTAVE_DIR}/${name}.mex)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${LOCMEX_OCTAVE_DIR}
    COMMAND ${CMAKE_COMMAND} -E env "CXXFLAGS=${LOCMEX_OCTAVE_CXXFLAGS}"
            ${LOCMEX_MKOCTFILE} --mex ${defines}
            -I${PROJECT_SOURCE_DIR}/host -I${PROJECT_SOURCE_DIR}/common -I${module_dir}
            ${srcs} -o ${out}
    DEPENDS ${srcs} ${headers}
    COMMENT "Octave module ${name}.mex"
    VERBATIM)
  list(APPEND outputs ${out})
  list(APPEND LOCMEX_OCTAVE_MODULES ${name})
  set(LOCMEX_OCTAVE_SOURCES_${name} ${srcs})
  set(LOCMEX_OCTAVE_DEFINES_${name} ${defines})
endforeach()
# Beside the modules, every function of toolbox/ but locmex_build (it compiles from a
# source tree or a release), the help files' private functions, and a Contents.m of
# what the folder holds.
file(GLOB toolbox_files CONFIGURE_DEPENDS RELATIVE ${help_dir} ${help_dir}/*.m ${help_dir}/private/*.m)
list(REMOVE_ITEM toolbox_files Contents.m locmex_build.m)
set(shipped "")
foreach(file ${toolbox_files})
  configure_file(${help_dir}/${file} ${LOCMEX_OCTAVE_DIR}/${file} COPYONLY)
  if(file MATCHES "^([^/]+)\\.m$")
    list(APPEND shipped ${CMAKE_MATCH_1})
  endif()
endforeach()
foreach(name ${LOCMEX_OCTAVE_MODULES})
  if(NOT name IN_LIST shipped)
    message(FATAL_ERROR "locmex: toolbox/ holds no help file ${name}.m")
  endif()
endforeach()
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${help_dir}/Contents.m)
locmex_write_contents(${LOCMEX_OCTAVE_DIR} ${help_dir}/Contents.m ${shipped})
add_custom_target(octave_modules ALL DEPENDS ${outputs})

# The demo: simulate an acquisition, run every function on it, write images to
# build/demo/.
locmex_octave_command(demo PATH ${PROJECT_SOURCE_DIR}/demo ${LOCMEX_OCTAVE_DIR} RUN "locmex_demo('${CMAKE_BINARY_DIR}/demo')")
add_custom_target(demo
  COMMAND ${demo}
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  USES_TERMINAL
  VERBATIM)
add_dependencies(demo octave_modules)
