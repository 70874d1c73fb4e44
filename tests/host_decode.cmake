# zu_demo -d and -t run as a child on files of our encoder, of the official tool and made by hand,
# judged by libsndfile, ffmpeg, ffprobe and sox.
if(TARGET zu_demo)
  zu_add_gtest(zu_host_decode_tests
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/host/decode_test.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/plugin/plugin_harness.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/plugin/codec_decode.cpp
    LIBS zuMonkey ape_codec PkgConfig::ZU_SNDFILE ${CMAKE_DL_LIBS})
  target_compile_definitions(zu_host_decode_tests PRIVATE ZU_SYSTEM_PYTHON="${ZU_SYSTEM_PYTHON}"
                             ZU_HOST_PATH="$<TARGET_FILE:zu_demo>")
  target_include_directories(zu_host_decode_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/plugin
                             ${PROJECT_SOURCE_DIR}/ape/src)
  add_dependencies(zu_host_decode_tests zu_demo)
endif()
