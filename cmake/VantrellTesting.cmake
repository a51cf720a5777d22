# vantrell_add_test(NAME name SOURCES ... LIBS ... [LABELS ...] [NEEDS_STAGE | FIXTURE name])
# One GoogleTest executable; its cases are registered with CTest at test time.
# Label "concurrency" marks suites that are also run under ThreadSanitizer.
# NEEDS_STAGE: the cases use the installed jailbreak root in ${CMAKE_BINARY_DIR}/stage.
# FIXTURE: the cases need this CTest fixture instead (one whose set-up may need the stage itself).
function(vantrell_add_test)
  cmake_parse_arguments(T "NEEDS_STAGE" "NAME;FIXTURE" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  # Header-only helpers every suite may use (the compiled ones come with vantrell_test_support).
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_compile_definitions(${T_NAME} PRIVATE
    VANTRELL_TEST_TREE="${CMAKE_BINARY_DIR}/stage"
    VANTRELL_BINARY_DIR="${CMAKE_BINARY_DIR}"
    VANTRELL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set(props TIMEOUT 300)
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  if(T_NEEDS_STAGE)
    list(APPEND props FIXTURES_REQUIRED stage)
  elseif(T_FIXTURE)
    list(APPEND props FIXTURES_REQUIRED ${T_FIXTURE})
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
  vantrell_collect_concurrency_target(${T_NAME} "${T_LABELS}")
endfunction()

# Suites labelled "concurrency" are collected so that a ThreadSanitizer tree can build just them.
function(vantrell_collect_concurrency_target name labels)
  if("concurrency" IN_LIST labels)
    set_property(GLOBAL APPEND PROPERTY VANTRELL_CONCURRENCY_TESTS ${name})
  endif()
endfunction()
