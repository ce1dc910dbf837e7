# Helpers shared by every module's CMakeLists.txt.

# dova_target_defaults(<target>): warnings and include conventions for our own code.
function(dova_target_defaults target)
  target_compile_options(${target} PRIVATE ${DOVA_WARNINGS})
endfunction()

# dova_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s] [ENV k=v ...])
# One GoogleTest binary per module; CTest runs it as one test, with the
# working directory set to the binary folder.
function(dova_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  dova_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    DOVA_TEST_DATA_DIR="${DOVA_TEST_DATA_DIR}"
    DOVA_SOURCE_ROOT="${DOVA_SOURCE_ROOT}")
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    WORKING_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
  if(T_ENV)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${T_ENV}")
  endif()
endfunction()

# dova_add_bench(<name> SOURCES ... [LIBS ...]): a Google Benchmark program under bench/.
function(dova_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT DOVA_BUILD_BENCH OR NOT TARGET benchmark::benchmark)
    return()
  endif()
  add_executable(${name} ${B_SOURCES})
  dova_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    DOVA_TEST_DATA_DIR="${DOVA_TEST_DATA_DIR}"
    DOVA_SOURCE_ROOT="${DOVA_SOURCE_ROOT}")
  set_property(GLOBAL APPEND PROPERTY DOVA_BENCH_TARGETS ${name})
endfunction()

# dova_embed_resource(<target> <symbol> <file>): compiles the file's bytes into
# the target as `extern const unsigned char <symbol>[]; extern const unsigned
# long <symbol>_size;` (resources the Windows build kept in .rc files).
function(dova_embed_resource target symbol file)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${out} -DSYM=${symbol}
            -P ${CMAKE_SOURCE_DIR}/cmake/EmbedFile.cmake
    DEPENDS ${file} ${CMAKE_SOURCE_DIR}/cmake/EmbedFile.cmake
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
