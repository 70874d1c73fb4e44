# Path names, files, directories and application directories.
set(ZU_FILES_TEST_ENV ${CMAKE_CURRENT_SOURCE_DIR}/unit/files_test_env.cpp)
zu_add_gtest(zuPath_test SOURCES unit/zuPath_test.cpp ${ZU_FILES_TEST_ENV} LIBS zuMonkey)
zu_add_gtest(zuFileInfo_test SOURCES unit/zuFileInfo_test.cpp ${ZU_FILES_TEST_ENV} LIBS zuMonkey)
zu_add_gtest(zuDirectory_test SOURCES unit/zuDirectory_test.cpp ${ZU_FILES_TEST_ENV} LIBS zuMonkey)
zu_add_gtest(zuAppDir_test SOURCES unit/zuAppDir_test.cpp ${ZU_FILES_TEST_ENV} LIBS zuMonkey)
