# The play command and the browser launch against the real shell, with stand-in programs that
# record their arguments; also sleeping and the process id.
set(ZU_SHELL_TEST_UTIL ${CMAKE_CURRENT_SOURCE_DIR}/shell/shell_test_util.cpp)
zu_add_gtest(zu_play_tests SOURCES shell/play_test.cpp ${ZU_SHELL_TEST_UTIL} LIBS zuMonkey)
zu_add_gtest(zu_browser_tests SOURCES shell/browser_test.cpp ${ZU_SHELL_TEST_UTIL} LIBS zuMonkey)
