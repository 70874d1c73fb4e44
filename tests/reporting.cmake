# Reporting, memory, exit, numbers and the song and wave records, tested through the module.
zu_add_gtest(zuWave_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/zuWave_test.cpp LIBS zuMonkey)
zu_add_gtest(zuNumber_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/zuNumber_test.cpp LIBS zuMonkey)
zu_add_gtest(zuMessage_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/zuMessage_test.cpp LIBS zuMonkey)
zu_add_gtest(zuExit_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/zuExit_test.cpp LIBS zuMonkey)
zu_add_gtest(zuMemory_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/zuMemory_test.cpp LIBS zuMonkey)
