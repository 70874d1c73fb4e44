# zu_add_fuzz_target(): the one place that says what each fuzz target is built from. Every
# fragment that defines fuzz targets includes this file first (it is guarded).
#
# zu_add_fuzz_target(<name> SOURCES <files...> [LIBS <libs...>] [INCLUDES <dirs...>]
#                    [DRIVER <file> ARGS <args...>] [TEST <test name>] [MUTATIONS <n>])
# builds fuzz_<name> from its LLVMFuzzerTestOneInput source(s).
# - Ordinary builds: the target is linked with a driver that stands in for a fuzzing engine and
#   the test Fuzz.<name> (or TEST) runs it: with the shared driver over every file of
#   fuzz/regression/<name>/ and fuzz/corpus/<name>/, then <n> seeded mutations (default 2000);
#   with its own DRIVER, with ARGS.
# - ZU_LIBFUZZER=ON (clang, see fuzz/targets/run_fuzzer.sh): the same sources and libraries
#   linked with libFuzzer for long runs; no tests.
include_guard(GLOBAL)
set(ZU_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})

if(NOT ZU_LIBFUZZER)
  add_library(zu_fuzz_driver STATIC ${ZU_FUZZ_DIR}/fuzz_driver.cpp)
  zu_warnings(zu_fuzz_driver)
endif()

function(zu_add_fuzz_target name)
  cmake_parse_arguments(F "" "DRIVER;TEST;MUTATIONS" "SOURCES;LIBS;INCLUDES;ARGS" ${ARGN})
  add_executable(fuzz_${name} ${F_SOURCES})
  target_link_libraries(fuzz_${name} PRIVATE ${F_LIBS})
  target_include_directories(fuzz_${name} PRIVATE ${F_INCLUDES})
  zu_warnings(fuzz_${name})
  if(ZU_LIBFUZZER)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    return()
  endif()
  if(NOT F_TEST)
    set(F_TEST Fuzz.${name})
  endif()
  if(F_DRIVER)
    target_sources(fuzz_${name} PRIVATE ${F_DRIVER})
    add_test(NAME ${F_TEST} COMMAND fuzz_${name} ${F_ARGS})
    return()
  endif()
  if(NOT F_MUTATIONS)
    set(F_MUTATIONS 2000)
  endif()
  target_link_libraries(fuzz_${name} PRIVATE zu_fuzz_driver)
  set(dirs)
  foreach(d regression corpus)
    if(IS_DIRECTORY ${ZU_FUZZ_DIR}/${d}/${name})
      list(APPEND dirs ${ZU_FUZZ_DIR}/${d}/${name})
    endif()
  endforeach()
  add_test(NAME ${F_TEST} COMMAND fuzz_${name} --mutations ${F_MUTATIONS} --seed 1 ${dirs})
endfunction()
