# The decoder's fuzz target. Under ctest a driver runs it over fuzz/regression/ape_decode (inputs
# that once failed, named after the fault) and the seed corpus fuzz/corpus/ape_decode (tiny files
# of our encoder, one per layout and level, named so), then over a few thousand deterministic
# mutations (seconds). Long runs by hand:
#   clang++-14 -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -Iape/include -Iape/src \
#     fuzz/targets/ape_decode.cpp $(find ape/src -name '*.cpp' ! -path '*/tag/*' ! -name '*sse*' \
#     ! -name '*avx2*' ! -name '*neon*' ! -name '*clmul*' ! -name '*_x86.cpp' ! -name '*_arm.cpp') \
#     -o ape_decode_fuzzer
#   ./ape_decode_fuzzer -max_total_time=600 fuzz/corpus/ape_decode
add_executable(ape_decode_fuzz_driver ${CMAKE_CURRENT_SOURCE_DIR}/targets/ape_decode.cpp
                                      ${CMAKE_CURRENT_SOURCE_DIR}/targets/ape_decode_driver.cpp)
target_link_libraries(ape_decode_fuzz_driver PRIVATE ape_codec)
zu_warnings(ape_decode_fuzz_driver)
if(CMAKE_CROSSCOMPILING)
  set(APE_FUZZ_MUTATIONS 300)
else()
  set(APE_FUZZ_MUTATIONS 3000)
endif()
add_test(NAME Fuzz.ApeDecodeRegressionAndMutations
  COMMAND ape_decode_fuzz_driver ${CMAKE_CURRENT_SOURCE_DIR}/regression/ape_decode
          ${CMAKE_CURRENT_SOURCE_DIR}/corpus/ape_decode --mutations ${APE_FUZZ_MUTATIONS})
set_tests_properties(Fuzz.ApeDecodeRegressionAndMutations PROPERTIES TIMEOUT 600)
