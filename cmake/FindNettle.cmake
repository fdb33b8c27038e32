# FindNettle: Nettle, the low-level cryptographic library (Debian: nettle-dev), as the
# imported target Nettle::Nettle. Sets Nettle_FOUND and Nettle_VERSION (MAJOR.MINOR,
# from nettle/version.h); find_package(Nettle 3.4) asks for a version at least that.
find_path(Nettle_INCLUDE_DIR nettle/sha2.h)
find_library(Nettle_LIBRARY nettle)
mark_as_advanced(Nettle_INCLUDE_DIR Nettle_LIBRARY)

# The version the header declares.
if(Nettle_INCLUDE_DIR AND EXISTS ${Nettle_INCLUDE_DIR}/nettle/version.h)
  file(STRINGS ${Nettle_INCLUDE_DIR}/nettle/version.h version_lines
       REGEX "^#define NETTLE_VERSION_(MAJOR|MINOR) +[0-9]+")
  string(REGEX REPLACE ".*MAJOR +([0-9]+).*" "\\1" major "${version_lines}")
  string(REGEX REPLACE ".*MINOR +([0-9]+).*" "\\1" minor "${version_lines}")
  set(Nettle_VERSION ${major}.${minor})
endif()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Nettle REQUIRED_VARS Nettle_LIBRARY Nettle_INCLUDE_DIR
                                  VERSION_VAR Nettle_VERSION
                                  REASON_FAILURE_MESSAGE "install the package nettle-dev")

if(Nettle_FOUND AND NOT TARGET Nettle::Nettle)
  add_library(Nettle::Nettle UNKNOWN IMPORTED)
  set_target_properties(Nettle::Nettle PROPERTIES IMPORTED_LOCATION ${Nettle_LIBRARY}
                                                  INTERFACE_INCLUDE_DIRECTORIES ${Nettle_INCLUDE_DIR})
endif()
