# The module as a whole: its export list, its headers as C, and its installed tree.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
if(CMAKE_CROSSCOMPILING AND CMAKE_NM)
  set(ZU_NM ${CMAKE_NM})  # the toolchain's own (aarch64-linux-gnu-nm, ...)
elseif(CMAKE_CROSSCOMPILING)
  find_program(ZU_NM NAMES arm-linux-gnueabihf-nm nm REQUIRED)
else()
  find_program(ZU_NM NAMES nm REQUIRED)
endif()
add_test(NAME Module.ExportsExactlyThePublicInterface
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tools/check_exports.py
          ${ZU_NM} $<TARGET_FILE:zuMonkey> ${ZU_PUBLIC_HEADERS})

add_executable(zu_c_headers c/all_headers.c)
target_link_libraries(zu_c_headers PRIVATE zuMonkey)
zu_warnings(zu_c_headers)
target_compile_options(zu_c_headers PRIVATE -pedantic)
add_test(NAME Module.HeadersCompileAsCAndLink COMMAND zu_c_headers)
set_tests_properties(Module.HeadersCompileAsCAndLink PROPERTIES PASS_REGULAR_EXPRESSION "C program ran")

if(NOT ZU_SANITIZE)
  set(ZU_EMULATOR_ARGS)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    set(ZU_EMULATOR_ARGS ${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()
  add_test(NAME Module.InstalledTreeBuildsACProgram
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tools/install_test.sh ${PROJECT_BINARY_DIR} ${CMAKE_C_COMPILER}
            ${CMAKE_CURRENT_SOURCE_DIR}/c/all_headers.c ${ZU_EMULATOR_ARGS})
  set_tests_properties(Module.InstalledTreeBuildsACProgram PROPERTIES PASS_REGULAR_EXPRESSION "C program ran")
endif()
