# String basics, locale names and UTF-8 scanning, UTF-8/UTF-16 conversion: through the module.
zu_add_gtest(zuStringBasics_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/zuStringBasics_test.cpp LIBS zuMonkey)
