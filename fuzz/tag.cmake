# Fuzz target over the APE tag editor. Under ctest its driver runs it over the regression inputs
# and a fixed set of mutations of them; fuzz/targets/run_fuzzer.sh ape_tag runs it under libFuzzer.
include(${CMAKE_CURRENT_LIST_DIR}/fuzz_driver.cmake)
zu_add_fuzz_target(ape_tag SOURCES ${CMAKE_CURRENT_LIST_DIR}/targets/ape_tag_fuzz.cpp LIBS ape_codec
  INCLUDES ${PROJECT_SOURCE_DIR}/tests/ape_tag
  DRIVER ${CMAKE_CURRENT_LIST_DIR}/targets/ape_tag_driver.cpp TEST Fuzz.ApeTagRegressionInputsAndMutations
  ARGS ${CMAKE_CURRENT_LIST_DIR}/regression/ape_tag 100000)
if(NOT ZU_LIBFUZZER)
  set_tests_properties(Fuzz.ApeTagRegressionInputsAndMutations PROPERTIES PASS_REGULAR_EXPRESSION "ran cleanly")
endif()
