# Threads, mutexes, events and the command thread. scripts/test-all.sh also runs this suite under
# ThreadSanitizer.
zu_add_gtest(zu_thread_tests
  SOURCES thread/event_test.cpp thread/thread_test.cpp thread/command_thread_test.cpp
  LIBS zuMonkey Threads::Threads)
# The deadline helper of the events is tested directly.
target_include_directories(zu_thread_tests PRIVATE ${PROJECT_SOURCE_DIR}/zuBase/src)
