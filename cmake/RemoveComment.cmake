# korvalen_remove_comment(PATH [COMPONENT component]): once installed, the binary at PATH
# (from the install prefix; generator expressions allowed) loses the compiler's
# identification (.comment), which it does not need, as Debian's own packages leave
# them. Call it after the install() of that binary: it runs after any stripping.
function(korvalen_remove_comment path)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "COMPONENT" "")
  set(code "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${path}\" COMMAND_ERROR_IS_FATAL ANY)")
  if(arg_COMPONENT)
    install(CODE "${code}" COMPONENT ${arg_COMPONENT})
  else()
    install(CODE "${code}")
  endif()
endfunction()
