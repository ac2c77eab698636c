# Common settings for the project's own targets: warnings as errors, version compiled in.
function(tarnwick_setup_target target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  target_compile_definitions(${target} PRIVATE
    TARNWICK_VERSION="${PROJECT_VERSION}")
endfunction()

# For the window programs: Qt and the C++ runtime first among the needed libraries. At start
# the loader looks up every symbol in that order, and nearly all lookups are Qt's own calls
# into Qt and the runtime; each small C library listed before them (zlib, libudev, libsodium,
# fontconfig) costs every lookup one more table check. The sanitizers' runtimes must come
# first themselves, so their builds keep the linker's order.
function(tarnwick_needed_qt_first target)
  if(TARNWICK_SANITIZE OR TARNWICK_TSAN OR TARNWICK_FUZZ)
    return()
  endif()
  target_link_options(${target} PRIVATE
    "LINKER:--push-state,--no-as-needed"
    "$<TARGET_FILE:Qt6::Widgets>" "$<TARGET_FILE:Qt6::Gui>" "$<TARGET_FILE:Qt6::Core>" -lstdc++
    "LINKER:--pop-state")
endfunction()
