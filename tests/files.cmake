# Path names, files, directories and application directories.
set(ZU_FILES_TEST_ENV ${CMAKE_CURRENT_SOURCE_DIR}/unit/files_test_env.cpp)
zu_add_gtest(zuPath_test SOURCES unit/zuPath_test.cpp ${ZU_FILES_TEST_ENV} LIBS zuMonkey)
zu_add_gtest(zuFileInfo_test SOURCES unit/zuFileInfo_test.cpp ${ZU_FILES_TEST_ENV} LIBS zuMonkey)
zu_add_gtest(zuDirectory_test SOURCES unit/zuDirectory_test.cpp ${ZU_FILES_TEST_ENV} LIBS zuMonkey)
zu_add_gtest(zuAppDir_test SOURCES unit/zuAppDir_test.cpp ${ZU_FILES_TEST_ENV} LIBS zuMonkey)

# The Android directory discovery through a JNI function table of the test's own: every build,
# 32-bit ARM included.
if(ZU_JNI_INCLUDE_DIRS)
  zu_add_gtest(zuJniTable_test SOURCES unit/zuJniTable_test.cpp unit/fake_jni.cpp LIBS zuMonkey zu_jni_headers)
endif()
# The branches only an Android build compiles, with stand-ins for the platform's log calls.
if(TARGET zu_base_android)
  add_executable(zuAndroidBuild_test unit/zuAndroidBuild_test.cpp unit/zuJniTable_test.cpp unit/fake_jni.cpp)
  target_link_libraries(zuAndroidBuild_test PRIVATE zu_base_android zu_test_support GTest::gtest_main)
  zu_warnings(zuAndroidBuild_test)
  gtest_discover_tests(zuAndroidBuild_test TEST_PREFIX "android." DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600)
endif()

# The Android directory discovery against a real JVM (native builds only: the armhf tool chain
# has no JVM). Stand-in classes are compiled into two folders so that a test can run without
# android.os.Environment on the class path.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(Java 17 REQUIRED COMPONENTS Development)
  find_package(JNI REQUIRED COMPONENTS JVM)
  set(ZU_STUB ${CMAKE_BINARY_DIR}/stub-classes)
  set(ZU_JAVA ${CMAKE_CURRENT_SOURCE_DIR}/java)
  file(GLOB ZU_STUB_CONTEXT CONFIGURE_DEPENDS ${ZU_JAVA}/zutest/*.java ${ZU_JAVA}/android/content/pm/*.java)
  file(GLOB ZU_STUB_ENVIRONMENT CONFIGURE_DEPENDS ${ZU_JAVA}/android/os/*.java)
  add_custom_command(OUTPUT ${ZU_STUB}/context/zutest/FakeContext.class
    COMMAND ${Java_JAVAC_EXECUTABLE} -d ${ZU_STUB}/context ${ZU_STUB_CONTEXT}
    DEPENDS ${ZU_STUB_CONTEXT} VERBATIM)
  add_custom_command(OUTPUT ${ZU_STUB}/environment/android/os/Environment.class
    COMMAND ${Java_JAVAC_EXECUTABLE} -d ${ZU_STUB}/environment ${ZU_STUB_ENVIRONMENT}
    DEPENDS ${ZU_STUB_ENVIRONMENT} VERBATIM)
  add_custom_target(zu_stub_classes DEPENDS ${ZU_STUB}/context/zutest/FakeContext.class
                                            ${ZU_STUB}/environment/android/os/Environment.class)
  add_executable(zuJni_test unit/zuJni_test.cpp)
  add_dependencies(zuJni_test zu_stub_classes)
  target_include_directories(zuJni_test PRIVATE ${JNI_INCLUDE_DIRS})
  target_link_libraries(zuJni_test PRIVATE zuMonkey JNI::JVM zu_test_support GTest::gtest_main)
  target_compile_definitions(zuJni_test PRIVATE ZU_STUB_CLASSES="${ZU_STUB}")
  zu_warnings(zuJni_test)
  # libjvm keeps its allocations to the end of the process; LeakSanitizer would call them leaks.
  gtest_discover_tests(zuJni_test DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${ZU_JAVA}/lsan.supp")
endif()
