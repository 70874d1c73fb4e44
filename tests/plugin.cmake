# The output plug-in end to end: the module loaded with dlopen as a host loads it, files judged by
# ffmpeg, ffprobe, mutagen and the codec's own decoder; and the host program run as a child.
find_program(ZU_SYSTEM_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT ZU_SYSTEM_PYTHON)
  set(ZU_SYSTEM_PYTHON /usr/bin/python3)
endif()
zu_add_gtest(zu_plugin_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/plugin/plugin_harness.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/plugin/record_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/plugin/encode_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/plugin/codec_decode.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/plugin/failed_write_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/plugin/threads_channels_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/plugin/safe_output_test.cpp
  LIBS zuMonkey ape_codec ${CMAKE_DL_LIBS})
target_compile_definitions(zu_plugin_tests PRIVATE ZU_SYSTEM_PYTHON="${ZU_SYSTEM_PYTHON}")
target_include_directories(zu_plugin_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/plugin)

if(TARGET zu_demo)
  zu_add_gtest(zu_host_tests
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/host/host_test.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/host/host_uses_test.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/plugin/plugin_harness.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/plugin/codec_decode.cpp
    LIBS zuMonkey ape_codec PkgConfig::ZU_SNDFILE ${CMAKE_DL_LIBS})
  target_compile_definitions(zu_host_tests PRIVATE ZU_SYSTEM_PYTHON="${ZU_SYSTEM_PYTHON}"
                             ZU_HOST_PATH="$<TARGET_FILE:zu_demo>"
                             ZU_HOST_MANUAL="$<TARGET_FILE_DIR:zu_demo>/zu_demo.1"
                             ZU_BUILD_DIR="${CMAKE_BINARY_DIR}"
                             ZU_TAGLIB_READER="$<$<TARGET_EXISTS:ape_tag_taglib_reader>:$<TARGET_FILE:ape_tag_taglib_reader>>")
  target_include_directories(zu_host_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/plugin)
  add_dependencies(zu_host_tests zu_demo zu_demo_man)
  # A stand-in plug-in that reports what the host hands it (song record, the name it opens).
  add_library(zu_record_spy MODULE ${CMAKE_CURRENT_SOURCE_DIR}/host/record_spy_module.cpp)
  target_include_directories(zu_record_spy PRIVATE ${PROJECT_SOURCE_DIR}/zuBase ${PROJECT_SOURCE_DIR}/zuAudio
                             ${PROJECT_SOURCE_DIR}/plugin)
  zu_warnings(zu_record_spy)
  target_compile_definitions(zu_host_tests PRIVATE ZU_SPY_MODULE="$<TARGET_FILE:zu_record_spy>")
  add_dependencies(zu_host_tests zu_record_spy)
endif()
