# String basics, locale names and UTF-8 scanning, UTF-8/UTF-16 conversion: through the module.
zu_add_gtest(zuStringBasics_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/zuStringBasics_test.cpp LIBS zuMonkey)
zu_add_gtest(zuUnicode_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/zuUnicode_test.cpp LIBS zuMonkey)
zu_add_gtest(zuLocale_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/zuLocale_test.cpp LIBS zuMonkey)
# The test reads the built-in alias table from its own source file to check its shape.
target_include_directories(zuLocale_test PRIVATE ${PROJECT_SOURCE_DIR}/zuBase/src)
