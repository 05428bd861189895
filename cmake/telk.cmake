# telk_add_test(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest program per module; CTest lists its cases at test time, each a test of its own, or runs the
# program as TELK_TEST_SHARDS tests that share its cases out.
function(telk_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Each skipped case is named at the end of the program's output, with its reason (tools/testsupport/skip_report.cpp).
  if(TARGET telk_skip_report)
    target_link_libraries(${name} PRIVATE telk_skip_report)
  endif()
  # The test sources themselves are mostly assertions: -Og and line tables (enough for backtraces) compile in
  # about a third of -O2's time (-O1 took half as long again as -Og, and the tests ran no faster); the code under
  # test keeps the build type's flags.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-Og> -g1)
  endif()
  # The time limit of a test only guards against a hang: a shard that takes 15 s on an idle machine took 380 s on
  # one loaded by six builds and test runs, and the sanitizer build is slower still.
  set(timeout 3600)
  if(TELK_TEST_SHARDS GREATER 0)
    # GoogleTest's sharding: shard i of n runs the cases whose place in the program's list is i modulo n.
    math(EXPR last "${TELK_TEST_SHARDS} - 1")
    foreach(shard RANGE ${last})
      add_test(NAME ${name}/${shard} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
      set_tests_properties(${name}/${shard} PROPERTIES TIMEOUT ${timeout} ENVIRONMENT
        "QT_QPA_PLATFORM=offscreen;GTEST_TOTAL_SHARDS=${TELK_TEST_SHARDS};GTEST_SHARD_INDEX=${shard}")
    endforeach()
  else()
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT ${timeout})
  endif()
endfunction()

# telk_glob(<var> <folder>): the .cpp files of a folder, re-globbed when files are added.
function(telk_glob var folder)
  file(GLOB found CONFIGURE_DEPENDS ${folder}/*.cpp)
  set(${var} ${found} PARENT_SCOPE)
endfunction()
