# The APE tag editor: written bytes, existing tags, malformed tags, failing I/O; and the tags read
# back by independent readers (python3-mutagen, ffprobe, TagLib), native build only: in the armhf
# build those programs are not ours to run under the emulator.
set(ZU_TAG_TEST_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/ape_tag/tag_editor_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ape_tag/tag_test_util.cpp)
if(NOT CMAKE_CROSSCOMPILING)
  list(APPEND ZU_TAG_TEST_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ape_tag/tag_readers_test.cpp)
endif()
zu_add_gtest(ape_tag_tests SOURCES ${ZU_TAG_TEST_SOURCES} LIBS ape_codec)
target_include_directories(ape_tag_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/ape_tag)

if(NOT CMAKE_CROSSCOMPILING)
  # Debian's python3 (the one python3-mutagen installs into), not whatever python3 is first on PATH.
  find_program(ZU_SYSTEM_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
  find_program(ZU_FFPROBE ffprobe)
  find_package(PkgConfig)
  if(PkgConfig_FOUND)
    pkg_check_modules(ZU_TAGLIB IMPORTED_TARGET taglib)
  endif()
  set(ZU_TAGLIB_READER "")
  if(ZU_TAGLIB_FOUND)
    add_executable(ape_tag_taglib_reader ${CMAKE_CURRENT_SOURCE_DIR}/ape_tag/taglib_reader.cpp)
    target_link_libraries(ape_tag_taglib_reader PRIVATE PkgConfig::ZU_TAGLIB)
    zu_warnings(ape_tag_taglib_reader)
    add_dependencies(ape_tag_tests ape_tag_taglib_reader)
    set(ZU_TAGLIB_READER $<TARGET_FILE:ape_tag_taglib_reader>)
  endif()
  # A missing reader leaves its path empty or *-NOTFOUND: the test using it then fails.
  target_compile_definitions(ape_tag_tests PRIVATE
    ZU_TAG_PYTHON3="${ZU_SYSTEM_PYTHON3}" ZU_TAG_FFPROBE="${ZU_FFPROBE}" ZU_TAG_TAGLIB_READER="${ZU_TAGLIB_READER}")
endif()
