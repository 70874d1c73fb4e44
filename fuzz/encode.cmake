# The encoder's fuzz target: settings and samples from the input, encoded through the plug-in
# record, decoded by the codec's decoder and compared bit for bit (MD5 included). Under ctest it
# runs over fuzz/regression/ape_encode and fuzz/corpus/ape_encode, then seeded mutations.
include(${CMAKE_CURRENT_LIST_DIR}/fuzz_driver.cmake)
if(CMAKE_CROSSCOMPILING)
  set(APE_ENCODE_FUZZ_MUTATIONS 60)
else()
  set(APE_ENCODE_FUZZ_MUTATIONS 600)
endif()
zu_add_fuzz_target(ape_encode SOURCES ${CMAKE_CURRENT_LIST_DIR}/targets/ape_encode.cpp
  LIBS zuMonkey ape_codec MUTATIONS ${APE_ENCODE_FUZZ_MUTATIONS})
