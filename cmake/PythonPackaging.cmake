# The second package, python3-korvalen: the Python module (install component
# `python`), made beside korvalen_<version>_<arch>.deb by the same `cpack -G DEB` when
# the module is built. The program's package keeps its name, its file name and
# everything installed without a component.
if(NOT KORVALEN_PYTHON_FOUND)
  return()
endif()

find_package(Python 3.9 QUIET REQUIRED COMPONENTS Interpreter Development.Module NumPy)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Unspecified python)
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME korvalen)
set(CPACK_DEBIAN_UNSPECIFIED_FILE_NAME DEB-DEFAULT)
# The program's package holds the examples of the Python package with its other
# examples, in /usr/share/doc/korvalen/examples/python: they run with this one.
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_SUGGESTS python3-korvalen)

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-korvalen)
set(CPACK_DEBIAN_PYTHON_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)

# Depends, from the module: the Python it was built for (its extension's ABI is that
# minor version's), NumPy's C interface it was compiled against, and the C and C++
# libraries it links (dpkg-shlibdeps, as for the program). NumPy's, as Debian's own
# dh_numpy3 names it from /usr/share/numpy3/versions: with NumPy 1 the oldest NumPy of
# that API and the ABI's package, python3-numpy-abiN; with NumPy 2 the ABI's package,
# python3-numpy2-abiN, whose first ABI (0) NumPy 1's last (9) also serves.
math(EXPR next_minor "${Python_VERSION_MINOR} + 1")
set(python_depends "python3 (>= ${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}~), \
python3 (<< ${Python_VERSION_MAJOR}.${next_minor})")
set(numpy_versions /usr/share/numpy3/versions)
if(EXISTS ${numpy_versions})
  file(STRINGS ${numpy_versions} numpy_abi REGEX "^abi ")
  file(STRINGS ${numpy_versions} numpy_api_min REGEX "^api-min-version ")
  string(REGEX REPLACE "^abi +" "" numpy_abi "${numpy_abi}")
  string(REGEX REPLACE "^api-min-version +" "" numpy_api_min "${numpy_api_min}")
  if(Python_NumPy_VERSION VERSION_GREATER_EQUAL 2)
    string(APPEND python_depends ", python3-numpy2-abi${numpy_abi}")
    if(numpy_abi STREQUAL "0")
      string(APPEND python_depends " | python3-numpy-abi9")
    endif()
  else()
    string(APPEND python_depends ", python3-numpy (>= ${numpy_api_min}), python3-numpy-abi${numpy_abi}")
  endif()
else()
  string(APPEND python_depends ", python3-numpy (>= ${Python_NumPy_VERSION})")
endif()
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "${python_depends}")
# korvalen-sim, whose outputs the module's match, and the pilot plug-ins it can load.
set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS korvalen)

set(CPACK_DEBIAN_PYTHON_DESCRIPTION
    "Korvalen's sailing boat from Python
The Korvalen boat, the autonomous sailing boat that keeps station around a
target point, as a Python module: the boat with every field at its own width,
fleets of boats stepped by C++ threads with their state as NumPy arrays, and a
station-keeping environment in the Gymnasium API's shape. Every boat gives the
same bits as korvalen-sim's runs.")
