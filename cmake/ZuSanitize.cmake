# ZU_SANITIZE=ON builds everything with AddressSanitizer and UndefinedBehaviorSanitizer.
# Under clang it also turns on the checks gcc does not have: calls through a pointer of the wrong
# function type, pointer arithmetic that wraps, and the integer checks (unsigned wrap, lossy
# implicit conversions). cmake/zu_sanitize_ignore.txt names the code where unsigned wrap-around is
# the intended arithmetic (CRC, MD5, the range coder, predictors) and leaves out system headers.
option(ZU_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(ZU_LIBFUZZER "Link the fuzz targets with libFuzzer (clang with ZU_SANITIZE), for long runs" OFF)
option(ZU_SANITIZE_RECOVER "Report every sanitizer finding and go on, instead of stopping at the first" OFF)
if(ZU_SANITIZE)
  set(ZU_SANITIZERS address,undefined)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    string(APPEND ZU_SANITIZERS ",function,pointer-overflow,integer")
    add_compile_options(-fsanitize-ignorelist=${CMAKE_CURRENT_LIST_DIR}/zu_sanitize_ignore.txt)
    # The module is a shared library linked with --no-undefined: like gcc, take the sanitizer
    # runtime as a shared library, found through the run path.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-runtime-dir
                    OUTPUT_VARIABLE ZU_SANITIZER_RUNTIME_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)
    add_link_options(-shared-libsan "LINKER:-rpath,${ZU_SANITIZER_RUNTIME_DIR}")
    if(ZU_LIBFUZZER)
      add_compile_options(-fsanitize=fuzzer-no-link)
    endif()
  endif()
  add_compile_options(-fsanitize=${ZU_SANITIZERS} $<IF:$<BOOL:${ZU_SANITIZE_RECOVER}>,-fsanitize-recover=all,-fno-sanitize-recover=all> -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${ZU_SANITIZERS})
endif()
