# Sample files: byte order and file basics, typed readers and writers, companding and conversion
# to and from double, sample scaling by bit depth, interleaving; judged by sox and ffmpeg.
file(GLOB ZU_SAMPLE_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/sample/*.cpp)
zu_add_gtest(zuSamples_test SOURCES ${ZU_SAMPLE_TEST_SOURCES} LIBS zuMonkey)
