# The fuzzers of the readers (tests/fuzz): a project of its own, configured and built
# by clang with libFuzzer as part of this build. Each fuzzer is a test (label fuzz)
# that runs a short pass from its seeds; tests/fuzz/README.md tells how to run them
# longer. KORVALEN_BUILD_FUZZ: AUTO builds them when clang's libFuzzer is found and
# says so when it is not; ON requires it; OFF leaves them out.
set(fuzzers scenario recording results pilot_lines log task track)

# clang++ that can link a fuzzer with both sanitizers; probed until it can (so that
# installing libFuzzer later is seen by the next configure), then remembered.
find_program(KORVALEN_FUZZ_CXX NAMES clang++ DOC "clang++ with libFuzzer, for the fuzzers")
if(KORVALEN_FUZZ_CXX AND NOT KORVALEN_FUZZ_CXX_WORKS)
  set(probe ${CMAKE_CURRENT_BINARY_DIR}/fuzz-probe)
  file(WRITE ${probe}.cpp "#include <cstddef>\n#include <cstdint>\n"
                          "extern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }\n")
  execute_process(COMMAND ${KORVALEN_FUZZ_CXX} -fsanitize=fuzzer,address,undefined ${probe}.cpp -o ${probe}
                  RESULT_VARIABLE probe_status OUTPUT_QUIET ERROR_QUIET)
  if(probe_status EQUAL 0)
    set(KORVALEN_FUZZ_CXX_WORKS ON CACHE INTERNAL "clang++ links libFuzzer")
  endif()
endif()

if(NOT KORVALEN_FUZZ_CXX OR NOT KORVALEN_FUZZ_CXX_WORKS)
  set(missing "clang's libFuzzer not found: the fuzzers are not built (install clang and libclang-rt-dev)")
  if(KORVALEN_BUILD_FUZZ STREQUAL "ON")
    message(FATAL_ERROR "${missing}")
  endif()
  message(STATUS "${missing}")
  # Said again where the tests run, as a skipped test.
  add_test(NAME fuzz.not_built COMMAND sh -c "echo \"$1\"; exit 77" sh "${missing}")
  set_tests_properties(fuzz.not_built PROPERTIES SKIP_RETURN_CODE 77 LABELS fuzz)
  return()
endif()

include(ExternalProject)
set(fuzz_dir ${CMAKE_BINARY_DIR}/fuzz)
ExternalProject_Add(fuzzers
  SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/fuzz
  BINARY_DIR ${fuzz_dir}
  CMAKE_ARGS -DCMAKE_CXX_COMPILER=${KORVALEN_FUZZ_CXX} -DCMAKE_BUILD_TYPE=RelWithDebInfo
             -DKORVALEN_SOURCE_DIR=${PROJECT_SOURCE_DIR}
             -DKORVALEN_INSTALLED_PILOTS_DIR=${KORVALEN_PILOTS_FULL_DIR}
             -DKORVALEN_PILOTS_FROM_PROGRAMS=${KORVALEN_PILOTS_FROM_PROGRAMS}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
)

# The smoke pass: the seeds, then a fixed number of inputs made from them, the same
# ones every time (-seed). New inputs go to the build's corpus, findings beside it.
foreach(fuzzer ${fuzzers})
  file(MAKE_DIRECTORY ${fuzz_dir}/corpus/${fuzzer} ${fuzz_dir}/findings)
  add_test(NAME fuzz.${fuzzer}
           COMMAND ${fuzz_dir}/${fuzzer}_fuzzer -seed=1 -runs=20000 -timeout=10
                   -artifact_prefix=${fuzz_dir}/findings/${fuzzer}- ${fuzz_dir}/corpus/${fuzzer}
                   ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/seeds/${fuzzer})
  set_tests_properties(fuzz.${fuzzer} PROPERTIES LABELS fuzz TIMEOUT 300)
endforeach()
