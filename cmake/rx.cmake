# Helpers shared by every subsystem's CMakeLists.

# rx_add_gtest(<name> LABEL unit|peer|slow SOURCES ... LIBS ...)
# One GoogleTest executable; each test case becomes its own ctest entry.
function(rx_add_gtest name)
  cmake_parse_arguments(A "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(RX_FUZZ)
    return()
  endif()
  if(NOT A_LABEL)
    set(A_LABEL unit)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  find_package(GTest REQUIRED)
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} rx_testsupport GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE RX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" RX_BINARY_DIR="${CMAKE_BINARY_DIR}")
  include(GoogleTest)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${A_LABEL} TIMEOUT ${A_TIMEOUT}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()

# rx_add_fuzz(<name> SOURCES ... LIBS ... CORPUS <dir>)
# In a fuzz build (clang, RX_FUZZ=ON): a libFuzzer binary bin/fuzz/<name>.
# In every other build: a replay binary that runs the committed corpus as an
# ordinary unit test.
function(rx_add_fuzz name)
  cmake_parse_arguments(A "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(RX_FUZZ)
    add_executable(fuzz_${name} ${A_SOURCES})
    target_link_libraries(fuzz_${name} PRIVATE ${A_LIBS} Threads::Threads)
    target_include_directories(fuzz_${name} PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(fuzz_${name} PROPERTIES
      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/fuzz OUTPUT_NAME ${name})
  else()
    add_executable(fuzz_replay_${name} ${A_SOURCES} ${CMAKE_SOURCE_DIR}/tests/fuzz/replay_main.cc)
    target_link_libraries(fuzz_replay_${name} PRIVATE ${A_LIBS} Threads::Threads)
    target_include_directories(fuzz_replay_${name} PRIVATE ${CMAKE_SOURCE_DIR})
    add_test(NAME fuzz_corpus.${name} COMMAND fuzz_replay_${name} ${A_CORPUS})
    set_tests_properties(fuzz_corpus.${name} PROPERTIES LABELS unit TIMEOUT 300)
  endif()
endfunction()

# rx_add_bench(<name> SOURCES ... LIBS ...): a Google Benchmark binary
# bin/bench_<name>, built only with RX_BENCH=ON.
function(rx_add_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT RX_BENCH OR RX_FUZZ)
    return()
  endif()
  find_package(benchmark REQUIRED)
  add_executable(bench_${name} ${A_SOURCES})
  target_link_libraries(bench_${name} PRIVATE ${A_LIBS} benchmark::benchmark Threads::Threads)
  target_include_directories(bench_${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(bench_${name} PRIVATE RX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endfunction()

# rx_runnable(<var> <target>): a path that runs the executable <target> on
# this machine, for tests that start it from a script: the executable itself,
# or in a cross build a wrapper that runs it under CMAKE_CROSSCOMPILING_EMULATOR.
function(rx_runnable var target)
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(${var} $<TARGET_FILE:${target}> PARENT_SCOPE)
    return()
  endif()
  string(REPLACE ";" " " emu "${CMAKE_CROSSCOMPILING_EMULATOR}")
  set(wrapper ${CMAKE_BINARY_DIR}/bin/${target}.run)
  file(GENERATE OUTPUT ${wrapper} CONTENT "#!/bin/sh\nexec ${emu} $<TARGET_FILE:${target}> \"$@\"\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(${var} ${wrapper} PARENT_SCOPE)
endfunction()
