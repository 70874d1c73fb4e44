# Codec benchmarks: ape_bench (speed, ratio and peak memory per level); compare.sh runs it side
# by side with flac; memory.sh shows peak memory against input length.
add_executable(ape_bench ${CMAKE_CURRENT_SOURCE_DIR}/ape_bench.cpp)
target_link_libraries(ape_bench PRIVATE ape_codec)
zu_warnings(ape_bench)

# stage2_bench: the encoder's stage-1/2 predictor alone, per kernel.
add_executable(stage2_bench ${CMAKE_CURRENT_SOURCE_DIR}/stage2_bench.cpp)
target_link_libraries(stage2_bench PRIVATE ape_codec)
target_include_directories(stage2_bench PRIVATE ${PROJECT_SOURCE_DIR}/ape/src)
zu_warnings(stage2_bench)

# ape_clip: one level over the first seconds of a clip, in one process (the program whose ARM
# instructions arm_icount.sh counts).
add_executable(ape_clip ${CMAKE_CURRENT_SOURCE_DIR}/ape_clip.cpp)
target_link_libraries(ape_clip PRIVATE ape_codec)
target_include_directories(ape_clip PRIVATE ${PROJECT_SOURCE_DIR}/ape/src)
zu_warnings(ape_clip)

# decode_bench: the decoder alone over existing .ape files (PCM MB/s, best and median of runs).
add_executable(decode_bench ${CMAKE_CURRENT_SOURCE_DIR}/decode_bench.cpp)
target_link_libraries(decode_bench PRIVATE ape_codec)
zu_warnings(decode_bench)

# Cross builds link the codec benchmarks statically: they run under an emulator or the
# instruction counter without the target's sysroot.
if(CMAKE_CROSSCOMPILING)
  foreach(t ape_bench ape_clip decode_bench stage2_bench)
    target_link_options(${t} PRIVATE -static)
  endforeach()
endif()

# Where ape_bench and decode_bench look for the official tools by default
# (../shared/tools/ape-sdk beside the source tree).
foreach(t ape_bench decode_bench)
  target_compile_definitions(${t} PRIVATE ZU_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endforeach()
