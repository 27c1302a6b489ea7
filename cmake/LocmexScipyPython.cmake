# A Python with numpy and scipy, for the scripts of the tests and benchmarks: sets
# Python3_EXECUTABLE.
#
# The scripts need numpy and scipy (Debian's python3-scipy). The first python3 on the
# path, a per-user one say, may lack them, so the first one that has them is taken.
include(${CMAKE_CURRENT_LIST_DIR}/LocmexFindPython.cmake)
if(NOT Python3_EXECUTABLE)
  locmex_find_python(LOCMEX_SCIPY_PYTHON numpy scipy.sparse.csgraph)
  if(LOCMEX_SCIPY_PYTHON)
    set(Python3_EXECUTABLE ${LOCMEX_SCIPY_PYTHON} CACHE FILEPATH "Python interpreter with numpy and scipy")
  endif()
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
