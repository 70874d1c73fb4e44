# The decoder's fuzz target. Under ctest its driver runs it over fuzz/regression/ape_decode
# (inputs that once failed or that reach rare paths, named after what they hold) and the seed
# corpus fuzz/corpus/ape_decode (tiny files of our encoder, one per layout and level, named so),
# then over a few thousand deterministic mutations (seconds). Long runs:
# fuzz/targets/run_fuzzer.sh ape_decode [seconds].
include(${CMAKE_CURRENT_LIST_DIR}/fuzz_driver.cmake)
if(CMAKE_CROSSCOMPILING)
  set(APE_FUZZ_MUTATIONS 300)
else()
  set(APE_FUZZ_MUTATIONS 3000)
endif()
zu_add_fuzz_target(ape_decode SOURCES ${CMAKE_CURRENT_LIST_DIR}/targets/ape_decode.cpp LIBS ape_codec
  DRIVER ${CMAKE_CURRENT_LIST_DIR}/targets/ape_decode_driver.cpp TEST Fuzz.ApeDecodeRegressionAndMutations
  ARGS ${CMAKE_CURRENT_LIST_DIR}/regression/ape_decode ${CMAKE_CURRENT_LIST_DIR}/corpus/ape_decode
       --mutations ${APE_FUZZ_MUTATIONS})
if(TARGET fuzz_ape_decode AND NOT ZU_LIBFUZZER)
  set_tests_properties(Fuzz.ApeDecodeRegressionAndMutations PROPERTIES TIMEOUT 600)
endif()
