# Option records and values, setup files and command-line parsing; optdemo is a small program on
# the option tables that the parsing tests run as a child process.
zu_add_gtest(zuOptionRecord_test SOURCES unit/zuOptionRecord_test.cpp LIBS zuMonkey)
