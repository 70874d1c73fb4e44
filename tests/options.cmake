# Option records and values, setup files and command-line parsing; optdemo is a small program on
# the option tables that the parsing tests run as a child process.
zu_add_gtest(zuOptionRecord_test SOURCES unit/zuOptionRecord_test.cpp LIBS zuMonkey)
zu_add_gtest(zuSetup_test SOURCES unit/zuSetup_test.cpp LIBS zuMonkey)

add_executable(optdemo programs/optdemo.c)
target_link_libraries(optdemo PRIVATE zuMonkey)
zu_warnings(optdemo)
zu_add_gtest(zuGetOptions_test SOURCES unit/zuGetOptions_test.cpp LIBS zuMonkey)
add_dependencies(zuGetOptions_test optdemo)
# The demo runs as a child process; a cross build runs it through the same emulator as the tests.
set(ZU_OPTDEMO_EMULATOR "")
if(CMAKE_CROSSCOMPILING_EMULATOR)
  string(JOIN "|" ZU_OPTDEMO_EMULATOR ${CMAKE_CROSSCOMPILING_EMULATOR})
endif()
target_compile_definitions(zuGetOptions_test PRIVATE
  ZU_OPTDEMO_PATH="$<TARGET_FILE:optdemo>" ZU_OPTDEMO_EMULATOR="${ZU_OPTDEMO_EMULATOR}")
