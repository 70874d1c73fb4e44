# Warnings are errors everywhere in this project.
function(zu_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Werror -Wshadow -Wformat -Wformat-security -Wundef -Wno-unused-parameter
    $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor -Wswitch>)
endfunction()
