# Time strings and paper sizes.
zu_add_gtest(zu_values_tests
  SOURCES values/time_string_test.cpp values/paper_test.cpp
  LIBS zuMonkey)
