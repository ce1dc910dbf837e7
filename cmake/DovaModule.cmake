# Helpers shared by every module's CMakeLists.txt.

# dova_target_defaults(<target>): warnings and include conventions for our own code.
function(dova_target_defaults target)
  target_compile_options(${target} PRIVATE ${DOVA_WARNINGS})
endfunction()

# dova_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s] [ENV k=v ...] [PARTS p ...])
# One GoogleTest binary per module; CTest runs it as one test, with the
# working directory set to the binary folder. With PARTS, CTest runs it once per part instead
# (<name>_<part>, the tests whose name ends in /<part>), so that long parameterised runs go side
# by side. A binary in which a test skipped ends with 77 (tests/support/GTestMain.cpp), which CTest
# shows as "Skipped". In a sanitizer build the timeout is DOVA_TEST_TIME_SCALE times longer, and the
# test finds the factor in its environment (support/TimeScale.h) for its own waits.
function(dova_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV;PARTS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  dova_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest dova_gtest_main GTest::gmock Threads::Threads)
  # Header-only helpers of tests/support (e.g. support/TestData.h) need no link.
  target_include_directories(${name} PRIVATE ${DOVA_SOURCE_ROOT}/tests)
  target_compile_definitions(${name} PRIVATE
    DOVA_TEST_DATA_DIR="${DOVA_TEST_DATA_DIR}"
    DOVA_SOURCE_ROOT="${DOVA_SOURCE_ROOT}")
  set(tests)
  if(T_PARTS)
    foreach(part IN LISTS T_PARTS)
      add_test(NAME ${name}_${part} COMMAND ${name} --gtest_filter=*/${part})
      list(APPEND tests ${name}_${part})
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${name})
    set(tests ${name})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  math(EXPR T_TIMEOUT "${T_TIMEOUT} * ${DOVA_TEST_TIME_SCALE}")
  set_tests_properties(${tests} PROPERTIES TIMEOUT ${T_TIMEOUT} SKIP_RETURN_CODE 77
    WORKING_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  if(T_LABELS)
    set_tests_properties(${tests} PROPERTIES LABELS "${T_LABELS}")
  endif()
  list(APPEND T_ENV DOVA_TEST_TIME_SCALE=${DOVA_TEST_TIME_SCALE})
  set_tests_properties(${tests} PROPERTIES ENVIRONMENT "${T_ENV}")
endfunction()

# dova_add_bench(<name> SOURCES ... [LIBS ...] [INCLUDES dir ...] [DEFINITIONS k=v ...]
#                [DEPENDS target ...]): a Google Benchmark program under bench/. DOVA_BUILD_BENCH is
# the one switch that leaves benchmarks out, so callers never test whether the target exists.
function(dova_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS;INCLUDES;DEFINITIONS;DEPENDS" ${ARGN})
  if(NOT DOVA_BUILD_BENCH)  # benchmarks turned off by option
    return()
  endif()
  add_executable(${name} ${B_SOURCES})
  dova_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
  target_include_directories(${name} PRIVATE ${DOVA_SOURCE_ROOT}/tests ${B_INCLUDES})
  target_compile_definitions(${name} PRIVATE
    DOVA_TEST_DATA_DIR="${DOVA_TEST_DATA_DIR}"
    DOVA_SOURCE_ROOT="${DOVA_SOURCE_ROOT}" ${B_DEFINITIONS})
  if(B_DEPENDS)
    add_dependencies(${name} ${B_DEPENDS})
  endif()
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

# dova_check_module_list(<dirs> <root>...): every CMakeLists.txt under the given
# source roots must belong to a folder the configure added (directly or through
# a parent's add_subdirectory); a module folder left out of the list is an error.
function(dova_check_module_list dirs)
  set(added "")
  set(pending "")
  foreach(dir IN LISTS dirs)
    if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${dir})  # a missing one was reported already
      list(APPEND pending ${CMAKE_SOURCE_DIR}/${dir})
    endif()
  endforeach()
  while(pending)
    list(POP_FRONT pending dir)
    list(APPEND added ${dir})
    get_property(subs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND pending ${subs})
  endwhile()
  set(left_out "")
  foreach(root IN LISTS ARGN)
    file(GLOB_RECURSE lists ${CMAKE_SOURCE_DIR}/${root}/CMakeLists.txt)
    foreach(file IN LISTS lists)
      get_filename_component(dir ${file} DIRECTORY)
      if(NOT dir IN_LIST added)
        file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
        list(APPEND left_out ${rel})
      endif()
    endforeach()
  endforeach()
  if(left_out)
    list(JOIN left_out ", " text)
    message(FATAL_ERROR "Module folders not in DOVA_MODULE_DIRS (root CMakeLists.txt): ${text}")
  endif()
endfunction()
