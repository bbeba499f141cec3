# One GoogleTest binary per folder under tests/ that holds .cpp files (tests/common is
# the shared harness). tests/platform/foundation becomes test_platform_foundation,
# labelled "platform/foundation" (so ctest -L foundation and -L platform both select it).
find_package(GTest REQUIRED)
include(GoogleTest)

file(GLOB _common_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/common/*.cpp)
add_library(inkora_testsupport STATIC ${_common_sources})
target_include_directories(inkora_testsupport PUBLIC ${CMAKE_SOURCE_DIR}/tests/common ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(inkora_testsupport PUBLIC inkora_core GTest::gtest GTest::gmock Qt6::Test PkgConfig::HTTPLIB)
target_link_libraries(inkora_testsupport PRIVATE inkora_warnings)

file(GLOB_RECURSE _test_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*.cpp)
set(_test_dirs)
foreach(_f IN LISTS _test_files)
  get_filename_component(_d ${_f} DIRECTORY)
  list(APPEND _test_dirs ${_d})
endforeach()
list(REMOVE_DUPLICATES _test_dirs)
list(REMOVE_ITEM _test_dirs ${CMAKE_SOURCE_DIR}/tests/common)

# Sanitizer builds: Qt WebEngine (Chromium, inside libQt6WebEngineCore) frees some
# of its own objects with a sized delete of another size, which AddressSanitizer
# reports as new-delete-type-mismatch; the binaries whose tests start web pages run
# without that one check. Everything else keeps the defaults of
# cmake/SanitizerDefaults.cpp.
set(_webengine_test_dirs platform/web ui)

foreach(_d IN LISTS _test_dirs)
  file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR}/tests ${_d})
  string(REPLACE "/" "_" _name "${_rel}")
  string(REPLACE "-" "_" _name "${_name}")
  set(_labels "${_rel}")
  file(GLOB _srcs CONFIGURE_DEPENDS ${_d}/*.cpp)
  add_executable(test_${_name} ${_srcs})
  target_link_libraries(test_${_name} PRIVATE inkora_testsupport inkora_warnings)
  target_compile_definitions(test_${_name} PRIVATE INKORA_TEST_DATA_DIR="${_d}/data" INKORA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set(_properties LABELS "${_labels}" ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
  if(INKORA_SANITIZE AND _rel IN_LIST _webengine_test_dirs)
    list(APPEND _properties ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=set:new_delete_type_mismatch=0")
  endif()
  gtest_discover_tests(test_${_name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${_properties})
endforeach()

# The platform layer includes nothing of the subsystems.
add_test(NAME platform_includes_only_platform_headers
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/CheckPlatformIncludes.cmake)
set_tests_properties(platform_includes_only_platform_headers PROPERTIES LABELS "platform")

# The programs start and quit cleanly.
add_test(NAME inkora_starts_and_quits COMMAND inkora --quit-after-start)
set_tests_properties(inkora_starts_and_quits PROPERTIES LABELS "shell" ENVIRONMENT "QT_QPA_PLATFORM=offscreen;INKORA_HOME=${CMAKE_BINARY_DIR}/smoke-home")
if(INKORA_BUILD_EXTENSION)
  add_test(NAME inkora_photo_edit_starts_and_quits COMMAND inkora-photo-edit --quit-after-start)
  set_tests_properties(inkora_photo_edit_starts_and_quits PROPERTIES LABELS "photo-extension" ENVIRONMENT "QT_QPA_PLATFORM=offscreen;INKORA_HOME=${CMAKE_BINARY_DIR}/smoke-home")
endif()
