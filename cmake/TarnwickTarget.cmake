# Common settings for the project's own targets: warnings as errors, version compiled in.
function(tarnwick_setup_target target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  target_compile_definitions(${target} PRIVATE
    TARNWICK_VERSION="${PROJECT_VERSION}")
endfunction()
