# Allocation failure at every point of an encode through the plug-in record. Its own program: it
# replaces the process's allocation functions.
zu_add_gtest(zu_alloc_failure_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/plugin/alloc_failure_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/plugin/plugin_harness.cpp
  LIBS zuMonkey ape_codec ${CMAKE_DL_LIBS})
target_compile_definitions(zu_alloc_failure_tests PRIVATE ZU_SYSTEM_PYTHON="/usr/bin/python3")
target_include_directories(zu_alloc_failure_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/plugin)
