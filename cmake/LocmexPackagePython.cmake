# A Python that builds and tests the Python package (meson.build, python/): sets
# LOCMEX_PACKAGE_PYTHON when one is found. It needs numpy, scipy, pybind11, meson-python,
# build, pytest and venv (Debian's python3-numpy, -scipy, -pybind11, -mesonpy, -build,
# -pytest, -venv); the first python3 on the path, a per-user one say, may lack them.
function(locmex_python_has_package_tools result candidate)
  execute_process(COMMAND ${candidate} -c "import numpy, scipy, pybind11, mesonpy, build, pytest, venv, ensurepip"
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(NOT status EQUAL 0)
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()
find_program(LOCMEX_PACKAGE_PYTHON NAMES python3 VALIDATOR locmex_python_has_package_tools)
# What builds and installs the package into a virtual environment of the build.
set(LOCMEX_PACKAGE_STEPS ${PROJECT_SOURCE_DIR}/tests/python/package_steps.py)
set(LOCMEX_PACKAGE_VENV ${CMAKE_BINARY_DIR}/python/venv)
set(LOCMEX_PACKAGE_BUILD ${CMAKE_BINARY_DIR}/python/meson)
