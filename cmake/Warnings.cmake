# Warnings as errors for our own targets only; third-party headers come in as system includes.
function(tarvik_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Werror
    -Wno-missing-field-initializers)
endfunction()
