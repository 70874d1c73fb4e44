# The shared fuzz driver and zu_add_fuzz_target(). A fragment that defines fuzz targets includes
# this file first (it is guarded), so fragment order does not matter.
#
# zu_add_fuzz_target(<name> SOURCES <files...> [LIBS <libs...>] [MUTATIONS <n>])
# builds fuzz_<name> from a LLVMFuzzerTestOneInput source and the driver, and adds the test
# Fuzz.<name>: every file of fuzz/regression/<name>/ and fuzz/corpus/<name>/, then <n> seeded
# mutations (default 2000). The same target source builds under libFuzzer by hand, for example:
#   clang++-14 -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -IzuBase -IzuBase/src \
#     fuzz/targets/fgetnline.cpp $(find zuBase/src -name '*.cpp') -lpthread -o /tmp/fgetnline
#   /tmp/fgetnline -max_total_time=300 fuzz/corpus/fgetnline
include_guard(GLOBAL)
set(ZU_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})

add_library(zu_fuzz_driver STATIC ${ZU_FUZZ_DIR}/fuzz_driver.cpp)
zu_warnings(zu_fuzz_driver)

function(zu_add_fuzz_target name)
  cmake_parse_arguments(F "" "MUTATIONS" "SOURCES;LIBS" ${ARGN})
  if(NOT F_MUTATIONS)
    set(F_MUTATIONS 2000)
  endif()
  add_executable(fuzz_${name} ${F_SOURCES})
  target_link_libraries(fuzz_${name} PRIVATE zu_fuzz_driver ${F_LIBS})
  zu_warnings(fuzz_${name})
  set(dirs)
  foreach(d regression corpus)
    if(IS_DIRECTORY ${ZU_FUZZ_DIR}/${d}/${name})
      list(APPEND dirs ${ZU_FUZZ_DIR}/${d}/${name})
    endif()
  endforeach()
  add_test(NAME Fuzz.${name}
    COMMAND fuzz_${name} --mutations ${F_MUTATIONS} --seed 1 ${dirs})
endfunction()
