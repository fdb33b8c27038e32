# `cpack -G DEB` in the build tree makes korvalen_<version>_<arch>.deb of what
# `cmake --install` installs, under /usr. Its Depends come from the libraries the two
# programs link (dpkg-shlibdeps), plus what Qt and the window load at run time.
set(CPACK_PACKAGE_NAME korvalen)
set(CPACK_PACKAGE_VENDOR "The Korvalen developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KORVALEN_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The long description, under the summary; an empty line separates paragraphs.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Korvalen simulates, in real time, an autonomous sailing boat that keeps station
around a target point, and draws the scene in 3D: move the target and the wind
with the sliders, fly a free camera, read the boat's state in the side panel.

korvalen-sim runs the same boat without a window, faster than real time, with a
summary, a log of every tick, a plot of the track and sweeps over the wind.")
if(KORVALEN_BUILD_GUI)
  # Loaded at run time, so no linked library names them: Qt's X11 platform plugin
  # and the font the side panel is laid out in.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-dejavu-core")
endif()

# The installed programs without the compiler's identification; after any stripping.
korvalen_remove_comment(${CMAKE_INSTALL_BINDIR}/korvalen-sim)
if(KORVALEN_BUILD_GUI)
  korvalen_remove_comment(${CMAKE_INSTALL_BINDIR}/korvalen)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/PythonPackaging.cmake)
include(CPack)
