# sample_bench: the module's raw sample readers and writers beside plain fread/fwrite (MB/s).
add_executable(sample_bench ${CMAKE_CURRENT_SOURCE_DIR}/sample_bench.cpp)
target_link_libraries(sample_bench PRIVATE zuMonkey)
zu_warnings(sample_bench)
