# A Python that builds and tests the Python package (meson.build, python/): sets
# LOCMEX_PACKAGE_PYTHON when one is found. It needs numpy, scipy, pybind11, meson-python,
# build, pytest and venv (Debian's python3-numpy, -scipy, -pybind11, -mesonpy, -build,
# -pytest, -venv); the first python3 on the path, a per-user one say, may lack them.
include(${CMAKE_CURRENT_LIST_DIR}/LocmexFindPython.cmake)
locmex_find_python(LOCMEX_PACKAGE_PYTHON numpy scipy pybind11 mesonpy build pytest venv ensurepip)
# What builds and installs the package into a virtual environment of the build.
set(LOCMEX_PACKAGE_STEPS ${PROJECT_SOURCE_DIR}/tests/python/package_steps.py)
set(LOCMEX_PACKAGE_VENV ${CMAKE_BINARY_DIR}/python/venv)
set(LOCMEX_PACKAGE_BUILD ${CMAKE_BINARY_DIR}/python/meson)
