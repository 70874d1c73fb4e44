# The APE tag editor: written bytes, existing tags, malformed tags, failing I/O; and the tags read
# back by independent readers (python3-mutagen, ffprobe, TagLib). The readers are programs of the
# build machine: in the armhf build the emulated tests start them natively on the files they wrote.
zu_add_gtest(ape_tag_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ape_tag/tag_editor_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/ape_tag/tag_readers_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/ape_tag/tag_binary_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/ape_tag/tag_test_util.cpp
  LIBS ape_codec)
target_include_directories(ape_tag_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/ape_tag)

# Debian's python3 (the one python3-mutagen installs into), not whatever python3 is first on PATH.
find_program(ZU_SYSTEM_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(ZU_FFPROBE ffprobe)

# The TagLib reader, built with the build machine's compiler also when cross compiling.
set(ZU_TAGLIB_READER "")
set(ZU_TAGLIB_READER_SRC ${CMAKE_CURRENT_SOURCE_DIR}/ape_tag/taglib_reader.cpp)
if(NOT CMAKE_CROSSCOMPILING)
  find_package(PkgConfig)
  if(PkgConfig_FOUND)
    pkg_check_modules(ZU_TAGLIB IMPORTED_TARGET taglib)
  endif()
  if(ZU_TAGLIB_FOUND)
    add_executable(ape_tag_taglib_reader ${ZU_TAGLIB_READER_SRC})
    target_link_libraries(ape_tag_taglib_reader PRIVATE PkgConfig::ZU_TAGLIB)
    zu_warnings(ape_tag_taglib_reader)
    add_dependencies(ape_tag_tests ape_tag_taglib_reader)
    set(ZU_TAGLIB_READER $<TARGET_FILE:ape_tag_taglib_reader>)
  endif()
else()
  find_program(ZU_HOST_CXX NAMES c++ g++)
  find_program(ZU_HOST_PKG_CONFIG pkg-config)
  if(ZU_HOST_CXX AND ZU_HOST_PKG_CONFIG)
    execute_process(COMMAND ${ZU_HOST_PKG_CONFIG} --cflags --libs taglib RESULT_VARIABLE rc
                    OUTPUT_VARIABLE ZU_HOST_TAGLIB_FLAGS OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(rc EQUAL 0)
      separate_arguments(ZU_HOST_TAGLIB_FLAGS UNIX_COMMAND "${ZU_HOST_TAGLIB_FLAGS}")
      set(reader ${CMAKE_CURRENT_BINARY_DIR}/ape_tag_taglib_reader_host)
      add_custom_command(OUTPUT ${reader}
        COMMAND ${ZU_HOST_CXX} -std=c++17 -O1 -Wall -Wextra -Werror ${ZU_TAGLIB_READER_SRC} -o ${reader}
                ${ZU_HOST_TAGLIB_FLAGS}
        DEPENDS ${ZU_TAGLIB_READER_SRC} VERBATIM)
      add_custom_target(ape_tag_taglib_reader_host DEPENDS ${reader})
      add_dependencies(ape_tag_tests ape_tag_taglib_reader_host)
      set(ZU_TAGLIB_READER ${reader})
    endif()
  endif()
endif()

# A missing reader leaves its path empty or *-NOTFOUND: the tests using it then fail.
target_compile_definitions(ape_tag_tests PRIVATE
  ZU_TAG_PYTHON3="${ZU_SYSTEM_PYTHON3}" ZU_TAG_FFPROBE="${ZU_FFPROBE}" ZU_TAG_TAGLIB_READER="${ZU_TAGLIB_READER}")

# The host's tag tests (host_tags.cmake) read their files with the TagLib reader too.
if(TARGET zu_host_tag_tests AND TARGET ape_tag_taglib_reader)
  add_dependencies(zu_host_tag_tests ape_tag_taglib_reader)
endif()
