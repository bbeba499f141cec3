# Build habits shared by every target of ours.
#   INKORA_WARNINGS_AS_ERRORS  any compiler warning in our own code stops the build (CI)
#   INKORA_SANITIZE            AddressSanitizer and UndefinedBehaviorSanitizer on every
#                              target; a report aborts the program (no recovery).
#                              Leaks are not checked (detect_leaks=0).
option(INKORA_WARNINGS_AS_ERRORS "Treat compiler warnings in our own code as errors" OFF)
option(INKORA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

# Our own warning set: linked (PRIVATE) by the libraries, programs, tests and
# benchmarks of this tree. Outside headers come in as system headers and stay quiet.
add_library(inkora_warnings INTERFACE)
target_compile_options(inkora_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter
  $<$<BOOL:${INKORA_WARNINGS_AS_ERRORS}>:-Werror>)

if(INKORA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # Every program of the build (tests, their child processes, the programs run by
  # hand) carries its default sanitizer options, so that a report stops it
  # whoever starts it; ASAN_OPTIONS / UBSAN_OPTIONS still override them.
  function(inkora_add_sanitizer_defaults)
    get_property(_targets DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(_t IN LISTS _targets)
      get_target_property(_type ${_t} TYPE)
      if(_type STREQUAL "EXECUTABLE")
        target_sources(${_t} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/SanitizerDefaults.cpp)
      endif()
    endforeach()
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL inkora_add_sanitizer_defaults)
  set_property(SOURCE ${CMAKE_SOURCE_DIR}/cmake/SanitizerDefaults.cpp APPEND PROPERTY COMPILE_DEFINITIONS
    INKORA_SANITIZER_SUPPRESSIONS="${CMAKE_SOURCE_DIR}/cmake/sanitizers.supp")
endif()
