# Finds what the Python module needs: Debian's interpreter (/usr/bin/python3, the one the
# python3-* packages serve, whatever python3 comes first on PATH), its development files,
# numpy and pybind11. SERIX_BUILD_PYTHON defaults to ON when all are present and serix is the
# top-level project.
if((NOT DEFINED SERIX_BUILD_PYTHON AND PROJECT_IS_TOP_LEVEL) OR SERIX_BUILD_PYTHON)
  if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
    set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "Interpreter the Python module is built for")
  endif()
  find_package(Python3 COMPONENTS Interpreter Development.Module NumPy QUIET)
  if(Python3_FOUND)
    find_package(pybind11 CONFIG QUIET)
  endif()
endif()

if(Python3_FOUND AND pybind11_FOUND AND PROJECT_IS_TOP_LEVEL)
  set(serix_python_default ON)
else()
  set(serix_python_default OFF)
endif()
option(SERIX_BUILD_PYTHON "Build the Python module serix (needs pybind11, Python 3 and numpy)"
       ${serix_python_default})
if(SERIX_BUILD_PYTHON AND NOT (Python3_FOUND AND pybind11_FOUND))
  message(FATAL_ERROR "SERIX_BUILD_PYTHON needs Python 3 with numpy and development files, and "
                      "pybind11 (Debian: python3-dev python3-numpy pybind11-dev)")
endif()
