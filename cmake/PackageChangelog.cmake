# korvalen_package_changelog(PACKAGE DESTINATION [COMPONENT component]): the changelog
# that the project keeps (CHANGELOG.md) in the form of a Debian changelog under PACKAGE's
# name, gzipped and installed to DESTINATION as changelog.gz (with COMPONENT where given).
function(korvalen_package_changelog package destination)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "COMPONENT" "")
  set(plain ${CMAKE_CURRENT_BINARY_DIR}/changelog)
  add_custom_command(
    OUTPUT ${plain}.gz
    COMMAND ${CMAKE_COMMAND} -DCHANGELOG=${PROJECT_SOURCE_DIR}/CHANGELOG.md -DOUTPUT=${plain}
            -DPACKAGE=${package} "-DMAINTAINER=${KORVALEN_CONTACT}"
            -P ${PROJECT_SOURCE_DIR}/cmake/DebianChangelog.cmake
    COMMAND gzip -9nf ${plain}
    DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/DebianChangelog.cmake
    COMMENT "Writing the changelog of ${package}"
    VERBATIM)
  add_custom_target(${package}_changelog ALL DEPENDS ${plain}.gz)
  if(arg_COMPONENT)
    install(FILES ${plain}.gz DESTINATION ${destination} COMPONENT ${arg_COMPONENT})
  else()
    install(FILES ${plain}.gz DESTINATION ${destination})
  endif()
endfunction()
