# Replays every recorded call through one build's modules with locmex_call:
#   cmake -DTOOL=<locmex_call> -DMODULES=<dir>[;<dir>...] -DSUFFIX=<.mexa64> -DCALLS=<dir> -DOUT=<dir>
#         [-DLAUNCHER=<program and its arguments>] [-DFUNCTIONS=<function>;...] -P replay_calls.cmake
# A call file <function>-<case>.mat goes to the first folder holding <function><SUFFIX>, so a
# build that differs in one module lists its own folder before the reference's. LAUNCHER runs
# the tool of another platform (an emulator); FUNCTIONS, when given, limits the replay to
# the calls of those functions (a build that has only some); every call must complete
# (exit status 0).
cmake_policy(SET CMP0057 NEW)  # IN_LIST
foreach(var TOOL MODULES SUFFIX CALLS OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "replay_calls: -D${var}=... is missing")
  endif()
endforeach()

file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
file(GLOB calls ${CALLS}/*.mat)
if(NOT calls)
  message(FATAL_ERROR "replay_calls: no calls in ${CALLS}")
endif()

set(passed 0)
set(failed 0)
foreach(call ${calls})
  get_filename_component(name ${call} NAME_WE)
  string(REGEX REPLACE "-.*" "" function ${name})
  if(DEFINED FUNCTIONS AND NOT function IN_LIST FUNCTIONS)
    continue()
  endif()
  set(module "")
  foreach(dir ${MODULES})
    if(NOT module AND EXISTS ${dir}/${function}${SUFFIX})
      set(module ${dir}/${function}${SUFFIX})
    endif()
  endforeach()
  if(NOT module)
    math(EXPR failed "${failed} + 1")
    message("FAILED ${name}: no ${function}${SUFFIX} in ${MODULES}")
    continue()
  endif()
  execute_process(COMMAND ${LAUNCHER} ${TOOL} ${module} ${call} ${OUT}/${name}.mat
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(status STREQUAL "0")
    math(EXPR passed "${passed} + 1")
  else()
    math(EXPR failed "${failed} + 1")
    message("FAILED ${name} (exit status ${status}):\n${output}")
  endif()
endforeach()
message("${passed} passed, ${failed} failed")
if(failed)
  message(FATAL_ERROR "replay_calls: ${failed} call(s) did not complete")
endif()
