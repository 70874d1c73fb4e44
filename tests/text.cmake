# Text lines, setup-line scanning, rows, columns and CSV; help, usage and manual output.
zu_add_gtest(zu_text_tests
  SOURCES unit/zuLine_test.cpp unit/zuSetupScan_test.cpp unit/zuColumn_test.cpp
  LIBS zuMonkey)
zu_add_gtest(zu_help_tests
  SOURCES unit/zuHelp_test.cpp
  LIBS zuMonkey)
