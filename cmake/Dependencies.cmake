# Every outside library the system links, gathered behind one interface target.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network PrintSupport Concurrent DBus Test)
find_package(PkgConfig REQUIRED)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(LZ4 REQUIRED IMPORTED_TARGET liblz4)
pkg_check_modules(OPENJP2 REQUIRED IMPORTED_TARGET libopenjp2)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
# JPEG writing hands the pictures' own rows to libjpeg-turbo (its BGRX input).
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)
# Secrets in the desktop's password store (Secret Service).
find_package(Qt6Keychain REQUIRED)

add_library(inkora_deps INTERFACE)
target_link_libraries(inkora_deps INTERFACE
  Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network Qt6::PrintSupport Qt6::Concurrent Qt6::DBus
  PkgConfig::CAIRO PkgConfig::LZ4 PkgConfig::OPENJP2 PkgConfig::FREETYPE PkgConfig::CURL PkgConfig::JPEG
  ZLIB::ZLIB Threads::Threads qt6keychain)

# Web pages show in Qt WebEngine when it is installed; without it they open in the
# desktop browser (src/platform/web).
find_package(Qt6 QUIET COMPONENTS WebEngineWidgets)
option(INKORA_WITH_WEBENGINE "Show web pages inside the program with Qt WebEngine" ${Qt6WebEngineWidgets_FOUND})
# Only the web-page library (src/platform/web) sees and links it.
add_library(inkora_webengine INTERFACE)
if(INKORA_WITH_WEBENGINE AND Qt6WebEngineWidgets_FOUND)
  target_link_libraries(inkora_webengine INTERFACE Qt6::WebEngineWidgets)
  target_compile_definitions(inkora_webengine INTERFACE INKORA_HAVE_WEBENGINE=1)
endif()

# The camera source uses Qt Multimedia when it is installed; without it the
# image sources offer no camera.
find_package(Qt6 QUIET COMPONENTS Multimedia MultimediaWidgets)
option(INKORA_WITH_MULTIMEDIA "Offer the camera as a picture source with Qt Multimedia" ${Qt6Multimedia_FOUND})
if(INKORA_WITH_MULTIMEDIA AND Qt6Multimedia_FOUND AND Qt6MultimediaWidgets_FOUND)
  # Only the camera view's file sees Qt Multimedia; the rest of the program links it.
  target_link_libraries(inkora_deps INTERFACE $<LINK_ONLY:Qt6::Multimedia> $<LINK_ONLY:Qt6::MultimediaWidgets>)
  get_target_property(_mm_a Qt6::Multimedia INTERFACE_INCLUDE_DIRECTORIES)
  get_target_property(_mm_b Qt6::MultimediaWidgets INTERFACE_INCLUDE_DIRECTORIES)
  set(_mm_includes ${_mm_a} ${_mm_b})
  list(FILTER _mm_includes INCLUDE REGEX "QtMultimedia")
  set_source_files_properties(${CMAKE_SOURCE_DIR}/src/sources/CameraCaptureView.cpp PROPERTIES
    COMPILE_DEFINITIONS INKORA_HAVE_MULTIMEDIA=1 INCLUDE_DIRECTORIES "${_mm_includes}")
endif()

# Tests and the HTTP benchmarks serve their replies from an in-process loopback
# server made with cpp-httplib: the test-support library (cmake/Tests.cmake) and
# the bench_http_* programs (cmake/Bench.cmake) link it.
if(INKORA_BUILD_TESTS OR INKORA_BUILD_BENCH)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()

# The first page of a downloaded PDF becomes a picture through Poppler when it is
# installed; without it such files are refused as unreadable pictures.
# The drawing keyboard's window types into other programs through the X test
# extension; without it its pads copy the text to the clipboard.
pkg_check_modules(XTST QUIET IMPORTED_TARGET x11 xtst)
if(XTST_FOUND)
  target_link_libraries(inkora_deps INTERFACE PkgConfig::XTST)
  target_compile_definitions(inkora_deps INTERFACE INKORA_HAVE_XTEST=1)
endif()
pkg_check_modules(POPPLER_QT6 QUIET IMPORTED_TARGET poppler-qt6)
if(POPPLER_QT6_FOUND)
  target_link_libraries(inkora_deps INTERFACE PkgConfig::POPPLER_QT6)
  target_compile_definitions(inkora_deps INTERFACE INKORA_HAVE_POPPLER=1)
endif()
