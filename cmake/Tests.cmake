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
list(REMOVE_ITEM _test_dirs ${CMAKE_SOURCE_DIR}/tests/common ${CMAKE_SOURCE_DIR}/tests/peer/helper ${CMAKE_SOURCE_DIR}/tests/programs
  ${CMAKE_SOURCE_DIR}/tests/extensions/helper
  ${CMAKE_SOURCE_DIR}/tests/photo-edit-library)

# A peer in a process of its own, which the loopback tests start several times.
add_executable(peer_loopback_helper ${CMAKE_SOURCE_DIR}/tests/peer/helper/PeerLoopbackHelper.cpp)
target_link_libraries(peer_loopback_helper PRIVATE inkora_core)
target_include_directories(peer_loopback_helper PRIVATE ${CMAKE_SOURCE_DIR}/tests/common)

# Another program with a text field, which the drawing keyboard's typing tests type into.
add_executable(keyboard_typing_target ${CMAKE_SOURCE_DIR}/tests/extensions/helper/TypingTarget.cpp)
target_link_libraries(keyboard_typing_target PRIVATE Qt6::Widgets)

# Child processes that tests start: the same probe built into the application's code
# and into the photo-editing program's.
add_executable(inkora-suite-probe ${CMAKE_SOURCE_DIR}/tests/programs/SuiteProbe.cpp)
target_link_libraries(inkora-suite-probe PRIVATE inkora_core)
if(INKORA_BUILD_EXTENSION)
  add_executable(inkora-suite-probe-photo-edit ${CMAKE_SOURCE_DIR}/tests/programs/SuiteProbe.cpp)
  target_link_libraries(inkora-suite-probe-photo-edit PRIVATE inkora_ext)
  target_compile_definitions(inkora-suite-probe-photo-edit PRIVATE INKORA_EXTENSION=1)
  set(_probe_photo_edit "$<TARGET_FILE:inkora-suite-probe-photo-edit>")
else()
  set(_probe_photo_edit "")
endif()

# Sanitizer builds: Qt WebEngine (Chromium, inside libQt6WebEngineCore) frees some
# of its own objects with a sized delete of another size, which AddressSanitizer
# reports as new-delete-type-mismatch; the binaries whose tests start web pages run
# without that one check. Everything else keeps the defaults of
# cmake/SanitizerDefaults.cpp.
set(_webengine_test_dirs platform/web ui services sources shell)

foreach(_d IN LISTS _test_dirs)
  file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR}/tests ${_d})
  string(REPLACE "/" "_" _name "${_rel}")
  string(REPLACE "-" "_" _name "${_name}")
  set(_labels "${_rel}")
  file(GLOB _srcs CONFIGURE_DEPENDS ${_d}/*.cpp)
  add_executable(test_${_name} ${_srcs})
  target_link_libraries(test_${_name} PRIVATE inkora_testsupport inkora_warnings)
  if(_name STREQUAL "extensions")
    add_dependencies(test_extensions keyboard_typing_target inkora)
    target_compile_definitions(test_extensions PRIVATE KEYBOARD_TYPING_TARGET="$<TARGET_FILE:keyboard_typing_target>"
                                                       INKORA_PROGRAM="$<TARGET_FILE:inkora>")
  endif()
  if(_name STREQUAL "peer")
    add_dependencies(test_peer peer_loopback_helper)
    target_compile_definitions(test_peer PRIVATE PEER_LOOPBACK_HELPER="$<TARGET_FILE:peer_loopback_helper>")
  endif()
  if(_rel STREQUAL "photo-extension" AND INKORA_BUILD_EXTENSION)
    add_dependencies(test_${_name} inkora-photo-edit inkora-suite-probe inkora-suite-probe-photo-edit)
    target_compile_definitions(test_${_name} PRIVATE INKORA_PHOTO_EDIT_PROGRAM="$<TARGET_FILE:inkora-photo-edit>")
  endif()
  if(_rel STREQUAL "settings")
    add_dependencies(test_${_name} inkora-suite-probe)
    if(INKORA_BUILD_EXTENSION)
      add_dependencies(test_${_name} inkora-suite-probe-photo-edit)
    endif()
  endif()
  target_compile_definitions(test_${_name} PRIVATE INKORA_TEST_DATA_DIR="${_d}/data" INKORA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    INKORA_SUITE_PROBE="$<TARGET_FILE:inkora-suite-probe>"
    INKORA_SUITE_PROBE_PHOTO_EDIT="${_probe_photo_edit}")
  set(_properties LABELS "${_labels}" ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
  # The peer tests find one another on the same loopback multicast group and
  # ports: one at a time, so that two tests' peers never meet.
  if(_rel STREQUAL "peer")
    list(APPEND _properties RESOURCE_LOCK nearby-peers)
  endif()
  if(INKORA_SANITIZE AND _rel IN_LIST _webengine_test_dirs)
    list(APPEND _properties ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=set:new_delete_type_mismatch=0")
  endif()
  gtest_discover_tests(test_${_name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${_properties})
endforeach()

# Shared classes as the photo-editing program builds them: linked against its library
# (not the application's), with the same harness.
if(INKORA_BUILD_EXTENSION)
  file(GLOB _photo_edit_library_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/photo-edit-library/*.cpp)
  add_executable(test_photo_edit_library ${_photo_edit_library_tests} ${_common_sources})
  target_include_directories(test_photo_edit_library PRIVATE ${CMAKE_SOURCE_DIR}/tests/common ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(test_photo_edit_library PRIVATE inkora_ext GTest::gtest Qt6::Test inkora_warnings)
  target_compile_definitions(test_photo_edit_library PRIVATE
    INKORA_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/photo-edit-library/data" INKORA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(test_photo_edit_library
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "photo-extension;effects" ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endif()

# The platform layer includes nothing of the subsystems.
add_test(NAME platform_includes_only_platform_headers
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/CheckPlatformIncludes.cmake)
set_tests_properties(platform_includes_only_platform_headers PROPERTIES LABELS "platform")

# Every subsystem includes only its own folder and the folders below it; the
# second test shows the check refuses a tree with an upward include.
add_test(NAME subsystems_include_only_lower_layers
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/CheckLayerOrder.cmake)
add_test(NAME layer_check_refuses_an_upward_include
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}/tests/common/data/upward-include
          -P ${CMAKE_SOURCE_DIR}/cmake/CheckLayerOrder.cmake)
set_tests_properties(subsystems_include_only_lower_layers layer_check_refuses_an_upward_include PROPERTIES LABELS "common")
set_tests_properties(layer_check_refuses_an_upward_include PROPERTIES
  PASS_REGULAR_EXPRESSION "base may not include shell")

# The desktop entry is one this system's validator accepts.
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
if(DESKTOP_FILE_VALIDATE)
  add_test(NAME desktop_entry_validates COMMAND ${DESKTOP_FILE_VALIDATE} ${CMAKE_SOURCE_DIR}/packaging/inkora.desktop)
  set_tests_properties(desktop_entry_validates PROPERTIES LABELS "shell")
  add_test(NAME keyboard_desktop_entry_validates
    COMMAND ${DESKTOP_FILE_VALIDATE} ${CMAKE_SOURCE_DIR}/packaging/inkora-keyboard.desktop)
  set_tests_properties(keyboard_desktop_entry_validates PROPERTIES LABELS "extensions")
  add_test(NAME photo_edit_desktop_entry_validates
    COMMAND ${DESKTOP_FILE_VALIDATE} ${CMAKE_SOURCE_DIR}/packaging/inkora-photo-edit.desktop)
  set_tests_properties(photo_edit_desktop_entry_validates PROPERTIES LABELS "photo-extension")
endif()

# The programs start and quit cleanly.
add_test(NAME inkora_starts_and_quits COMMAND inkora --quit-after-start)
set_tests_properties(inkora_starts_and_quits PROPERTIES LABELS "shell" ENVIRONMENT "QT_QPA_PLATFORM=offscreen;INKORA_HOME=${CMAKE_BINARY_DIR}/smoke-home")
if(INKORA_BUILD_EXTENSION)
  add_test(NAME inkora_photo_edit_starts_and_quits COMMAND inkora-photo-edit --quit-after-start)
  set_tests_properties(inkora_photo_edit_starts_and_quits PROPERTIES LABELS "photo-extension" ENVIRONMENT "QT_QPA_PLATFORM=offscreen;INKORA_HOME=${CMAKE_BINARY_DIR}/smoke-home")
endif()

# The photo-editing program links no web engine, HTTP, keychain or peer library.
# Nor the application's own peer, sharing, online-service or keyboard code.
find_program(READELF_PROGRAM readelf)
find_program(NM_PROGRAM nm)
if(INKORA_BUILD_EXTENSION AND READELF_PROGRAM)
  add_test(NAME photo_edit_links_no_web_or_network_library
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:inkora-photo-edit> -DREADELF=${READELF_PROGRAM}
      "-DFORBIDDEN=WebEngine|curl|keychain|Bluetooth|Nfc"
      -DNM=${NM_PROGRAM}
      "-DFORBIDDEN_SYMBOLS=inkora::(Peer[A-Za-z]*|Share[A-Za-z]*|MainViewController|InkoraKeyboardExtensionViewController|HttpRequest|WebPage|FontPackRequest)::"
      -P ${CMAKE_SOURCE_DIR}/cmake/CheckLinkedLibraries.cmake)
  set_tests_properties(photo_edit_links_no_web_or_network_library PROPERTIES LABELS "photo-extension")
endif()

# Tests that need the desktop's password store run on a private session bus with
# their own gnome-keyring (scripts/with-keyring.sh); in the ordinary runs above
# they skip themselves.
foreach(_k platform_keychain services)
  if(TARGET test_${_k})
    add_test(NAME ${_k}_with_keyring
      COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-keyring.sh $<TARGET_FILE:test_${_k}> --gtest_filter=Keyring*)
    string(REPLACE "_" "/" _label "${_k}")
    set_tests_properties(${_k}_with_keyring PROPERTIES LABELS "${_label}" TIMEOUT 300
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1")
    # The login tests start web pages: the same WebEngine exception as above.
    if(INKORA_SANITIZE)
      set_tests_properties(${_k}_with_keyring PROPERTIES
        ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=set:new_delete_type_mismatch=0")
    endif()
  endif()
endforeach()
if(TARGET test_platform_keychain)
  add_test(NAME platform_keychain_without_secret_service
    COMMAND test_platform_keychain --gtest_filter=*NoSecretService*)
  set_tests_properties(platform_keychain_without_secret_service PROPERTIES LABELS "platform/keychain" TIMEOUT 120
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;INKORA_TEST_NO_KEYRING=1;DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus")
endif()
# The effect tests check the kernels against OpenCV's imgproc.
if(TARGET test_effects)
  find_path(OPENCV_IMGPROC_INCLUDE opencv2/imgproc.hpp PATH_SUFFIXES opencv4 REQUIRED)
  find_library(OPENCV_IMGPROC_LIB opencv_imgproc REQUIRED)
  find_library(OPENCV_CORE_LIB opencv_core REQUIRED)
  target_include_directories(test_effects SYSTEM PRIVATE ${OPENCV_IMGPROC_INCLUDE})
  target_link_libraries(test_effects PRIVATE ${OPENCV_IMGPROC_LIB} ${OPENCV_CORE_LIB})
endif()

# The label's rendering is compared with Pango + Cairo's (a test dependency only).
if(TARGET test_text_pango)
  pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo fontconfig)
  target_link_libraries(test_text_pango PRIVATE PkgConfig::PANGOCAIRO)
endif()
