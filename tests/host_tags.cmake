# The host program's own tag items (tags.cpp), end to end: zu_demo as a child process, its files
# read back by mutagen, TagLib and ffmpeg, ReplayGain against ffmpeg's ebur128 filter.
if(TARGET zu_demo)
  find_program(ZU_HOST_TAGS_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(NOT ZU_HOST_TAGS_PYTHON)
    set(ZU_HOST_TAGS_PYTHON /usr/bin/python3)
  endif()
  zu_add_gtest(zu_host_tag_tests
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/host/tags_test.cpp
    LIBS PkgConfig::ZU_SNDFILE)
  target_compile_definitions(zu_host_tag_tests PRIVATE ZU_SYSTEM_PYTHON="${ZU_HOST_TAGS_PYTHON}"
                             ZU_HOST_PATH="$<TARGET_FILE:zu_demo>"
                             ZU_TAGLIB_READER="$<$<TARGET_EXISTS:ape_tag_taglib_reader>:$<TARGET_FILE:ape_tag_taglib_reader>>")
  add_dependencies(zu_host_tag_tests zu_demo)
endif()

# The reader of input metadata alone, on files built byte by byte (also on the cross targets).
zu_add_gtest(zu_host_metadata_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/host/metadata_test.cpp ${PROJECT_SOURCE_DIR}/host/metadata.cpp
  LIBS ape_codec)
target_include_directories(zu_host_metadata_tests PRIVATE ${PROJECT_SOURCE_DIR}/host)
