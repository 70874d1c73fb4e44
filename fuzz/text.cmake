# Fuzz targets of the text parsers: logical and raw lines, fields and setup lines.
include(${CMAKE_CURRENT_LIST_DIR}/fuzz_driver.cmake)

zu_add_fuzz_target(fgetnline SOURCES ${CMAKE_CURRENT_LIST_DIR}/targets/fgetnline.cpp LIBS zuMonkey MUTATIONS 5000)
zu_add_fuzz_target(getncolumn SOURCES ${CMAKE_CURRENT_LIST_DIR}/targets/getncolumn.cpp LIBS zuMonkey MUTATIONS 5000)
zu_add_fuzz_target(sscannsetup SOURCES ${CMAKE_CURRENT_LIST_DIR}/targets/sscannsetup.cpp LIBS zuMonkey MUTATIONS 5000)
