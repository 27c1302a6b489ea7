# A Python with numpy and scipy, for the scripts of the tests and benchmarks: sets
# Python3_EXECUTABLE.
#
# The scripts need numpy and scipy (Debian's python3-scipy). The first python3 on the
# path, a per-user one say, may lack them, so the first one that has them is taken.
function(locmex_python_has_scipy result candidate)
  execute_process(COMMAND ${candidate} -c "import numpy, scipy.sparse.csgraph"
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(NOT status EQUAL 0)
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()
if(NOT Python3_EXECUTABLE)
  find_program(LOCMEX_SCIPY_PYTHON NAMES python3 VALIDATOR locmex_python_has_scipy)
  if(LOCMEX_SCIPY_PYTHON)
    set(Python3_EXECUTABLE ${LOCMEX_SCIPY_PYTHON} CACHE FILEPATH "Python interpreter with numpy and scipy")
  endif()
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
