# What the pair_solve tests and benchmarks share, whichever of them is built: the
# reference solver, the command-line solver the scipy scripts drive, and a Python that
# can run those scripts.
include_guard(GLOBAL)

# No module links this: the shipped solver is pair_solve_core alone.
add_library(lap_literal STATIC ${CMAKE_CURRENT_LIST_DIR}/lap_literal.cpp)
target_include_directories(lap_literal PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(lap_literal PUBLIC pair_solve_core)

add_executable(lap_cli ${CMAKE_CURRENT_LIST_DIR}/lap_cli.cpp)
target_link_libraries(lap_cli PRIVATE pair_solve_core)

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
