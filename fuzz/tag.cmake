# Fuzz target over the APE tag editor. Under ctest a small driver runs it over the regression
# inputs and a fixed set of mutations of them; targets/ape_tag_fuzz.sh builds it with libFuzzer.
add_executable(ape_tag_fuzz_driver ${CMAKE_CURRENT_SOURCE_DIR}/targets/ape_tag_fuzz.cpp
                                   ${CMAKE_CURRENT_SOURCE_DIR}/targets/ape_tag_driver.cpp)
target_link_libraries(ape_tag_fuzz_driver PRIVATE ape_codec)
target_include_directories(ape_tag_fuzz_driver PRIVATE ${PROJECT_SOURCE_DIR}/tests/ape_tag)
zu_warnings(ape_tag_fuzz_driver)
add_test(NAME Fuzz.ApeTagRegressionInputsAndMutations
         COMMAND ape_tag_fuzz_driver ${CMAKE_CURRENT_SOURCE_DIR}/regression/ape_tag 100000)
set_tests_properties(Fuzz.ApeTagRegressionInputsAndMutations PROPERTIES PASS_REGULAR_EXPRESSION "ran cleanly")
