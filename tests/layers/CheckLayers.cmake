# The layers of the program, enforced: reads the #include lines of every source file
# under ROOT and fails on one that reaches a layer its own may not use.
#
#   cmake -DROOT=<project folder> -P CheckLayers.cmake
#
# A file's layer is its folder (platform's plain files form a layer of their own);
# tests/<layer>/ and bench/<layer>/ count as <layer>. Includes are written from the
# project's root ("boat/Voilier.h"); one without a folder is the file's neighbour.
# The public C header of pilot plug-ins, include/korvalen/pilot.h, is included as
# "korvalen/pilot.h" and forms the layer pilot_api.
#
#   layer           may include
#   pilot_api       -
#   platform_core   -
#   platform        platform_core (and Qt, OpenGL)
#   boat            platform_core (its drawing file alone OpenGL)
#   engine          boat, platform_core, pilot_api (and Nettle, zlib, nlohmann-json)
#   sim             engine, boat, platform_core, pilot_api
#   app             engine, platform, boat, platform_core, pilot_api (and Qt, OpenGL)
#   python          engine, boat, platform_core, pilot_api (and Python, pybind11, NumPy)
#
# Nothing includes sim/, app/ or python/ but themselves. Besides, the model and the engine use
# no Qt and no OpenGL, and the engine neither handles signals nor writes to the
# terminal or the standard streams: those are its host's.

cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<project folder> -P CheckLayers.cmake")
endif()

set(allowed_pilot_api "")
set(allowed_platform_core "")
set(allowed_platform "platform_core")
set(allowed_boat "platform_core")
set(allowed_engine "boat;platform_core;pilot_api")
set(allowed_sim "engine;boat;platform_core;pilot_api")
set(allowed_app "engine;platform;boat;platform_core;pilot_api")
set(allowed_python "engine;boat;platform_core;pilot_api")

# The plain C++ files of platform/, built without Qt.
set(platform_core_names NumberFormat.h NumberFormat.cpp Random.h Random.cpp)

# layer_of(<result> <path from ROOT>): the layer of a file, or "" for none.
function(layer_of result path)
  set(layer "")
  string(REGEX MATCH "^(tests|bench)/([^/]+)/" nested "${path}")
  if(nested)
    set(folder "${CMAKE_MATCH_2}")
  else()
    string(REGEX MATCH "^([^/]+)/" top "${path}")
    set(folder "${CMAKE_MATCH_1}")
  endif()
  if(folder MATCHES "^(platform|boat|engine|sim|app|python)$")
    set(layer "${folder}")
  elseif(path MATCHES "^(include/)?korvalen/")
    set(layer "pilot_api")
  endif()
  get_filename_component(name "${path}" NAME)
  if(layer STREQUAL "platform" AND name IN_LIST platform_core_names)
    set(layer "platform_core")
  endif()
  set(${result} "${layer}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE "${ROOT}" "${ROOT}/*.h" "${ROOT}/*.cpp")
list(FILTER sources EXCLUDE REGEX "^(build|\\.git)/")
set(problems "")
set(count 0)
foreach(source IN LISTS sources)
  layer_of(layer "${source}")
  if(layer STREQUAL "")
    continue()
  endif()
  get_filename_component(name "${source}" NAME)
  # Qt and OpenGL stay out of the model and the engine (the boat's drawing aside);
  # signals and the terminal stay out of the engine.
  set(plain OFF)
  if(layer MATCHES "^(pilot_api|platform_core|engine)$" OR (layer STREQUAL "boat" AND NOT name STREQUAL "VoilierDessin.cpp"))
    set(plain ON)
  endif()
  set(engine_source OFF)
  if(layer STREQUAL "engine" AND NOT source MATCHES "^(tests|bench)/")
    set(engine_source ON)
  endif()

  file(STRINGS "${ROOT}/${source}" lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    set(problem "")
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
      set(included "${CMAKE_MATCH_1}")
      if(included MATCHES "/")
        layer_of(target "${included}")
        if(target STREQUAL "")
          set(problem "includes \"${included}\", which is in no layer")
        elseif(NOT target STREQUAL layer AND NOT target IN_LIST allowed_${layer})
          string(REPLACE ";" ", " may "${allowed_${layer}}")
          set(problem "${layer} may not include \"${included}\" (${target}); it may include ${layer}, ${may}")
        endif()
      endif()
    elseif(plain AND line MATCHES "^[ \t]*#[ \t]*include[ \t]*<(Q[^>]*|GL/[^>]*)>")
      set(problem "${layer} may not include <${CMAKE_MATCH_1}>: no Qt, no OpenGL")
    elseif(engine_source AND line MATCHES "^[ \t]*#[ \t]*include[ \t]*<(signal\\.h|csignal|iostream|cstdio|stdio\\.h)>")
      set(problem "engine may not include <${CMAKE_MATCH_1}>: signals and the standard streams are its host's")
    elseif(engine_source)
      # Code, not comments: the terminal and the standard streams.
      string(REGEX REPLACE "//.*$" "" code "${line}")
      if(code MATCHES "(isatty|stdout|stderr|std::cout|std::cerr|std::clog|STDOUT_FILENO|STDERR_FILENO|sigaction|std::signal)")
        set(problem "engine may not use ${CMAKE_MATCH_1}: the terminal and the standard streams are its host's")
      endif()
    endif()
    if(problem)
      string(APPEND problems "${source}:${number}: ${problem}\n")
      math(EXPR count "${count} + 1")
    endif()
  endforeach()
endforeach()

list(LENGTH sources files)
if(count GREATER 0)
  message(FATAL_ERROR "${problems}${count} breaches of the layers in ${files} files")
endif()
message(STATUS "layers: ${files} files, no breach")
