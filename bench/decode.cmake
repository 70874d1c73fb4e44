# decode_bench: the decoder alone over existing .ape files (PCM MB/s, best and median of runs).
add_executable(decode_bench ${CMAKE_CURRENT_SOURCE_DIR}/decode_bench.cpp)
target_link_libraries(decode_bench PRIVATE ape_codec)
zu_warnings(decode_bench)
if(CMAKE_CROSSCOMPILING)
  target_link_options(decode_bench PRIVATE -static)
endif()
