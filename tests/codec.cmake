# The codec library's tests: format vectors, round trips judged by ffmpeg and our decoder, byte
# byte identity with a verified encoder's digests, streaming, errors, kernels. They link the static library to reach internals.
file(GLOB APE_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ape/*.cpp)
zu_add_gtest(ape_codec_test SOURCES ${APE_TEST_SOURCES} LIBS ape_codec)
target_include_directories(ape_codec_test PRIVATE ${PROJECT_SOURCE_DIR}/ape/src ${CMAKE_CURRENT_SOURCE_DIR}/ape)
if(ZU_ENABLE_SIMD)
  target_compile_definitions(ape_codec_test PRIVATE ZU_EXPECT_SIMD=1)
else()
  target_compile_definitions(ape_codec_test PRIVATE ZU_EXPECT_SIMD=0)
endif()
