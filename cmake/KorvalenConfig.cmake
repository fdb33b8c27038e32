# find_package(Korvalen): the C interface of Korvalen's pilot plug-ins, as the target
# korvalen::pilot. A pilot links it for the header korvalen/pilot.h:
#
#   find_package(Korvalen REQUIRED)
#   add_library(my-pilot MODULE my-pilot.c)
#   set_target_properties(my-pilot PROPERTIES PREFIX "")
#   target_link_libraries(my-pilot PRIVATE korvalen::pilot)
include(${CMAKE_CURRENT_LIST_DIR}/KorvalenTargets.cmake)
