# Fuzz target over the host's reader of input metadata (FLAC blocks, RIFF/AIFF chunks, ID3v2).
# It needs only the codec library (for its item type and UTF-8 decoding), so it is built also
# where the host program is not.
include(${CMAKE_CURRENT_LIST_DIR}/fuzz_driver.cmake)
zu_add_fuzz_target(host_metadata
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/targets/host_metadata_fuzz.cpp ${PROJECT_SOURCE_DIR}/host/metadata.cpp
  LIBS ape_codec INCLUDES ${PROJECT_SOURCE_DIR}/host)
