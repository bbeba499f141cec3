# Every outside library the system links, gathered behind one interface target.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network PrintSupport Concurrent DBus Test)
find_package(PkgConfig REQUIRED)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(LZ4 REQUIRED IMPORTED_TARGET liblz4)
pkg_check_modules(OPENJP2 REQUIRED IMPORTED_TARGET libopenjp2)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)

add_library(inkora_deps INTERFACE)
target_link_libraries(inkora_deps INTERFACE
  Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network Qt6::PrintSupport Qt6::Concurrent Qt6::DBus
  PkgConfig::CAIRO PkgConfig::LZ4 PkgConfig::OPENJP2 PkgConfig::FREETYPE PkgConfig::CURL
  ZLIB::ZLIB Threads::Threads)

# Web pages show in Qt WebEngine when it is installed; without it they open in the
# desktop browser (src/platform/web).
find_package(Qt6 QUIET COMPONENTS WebEngineWidgets)
option(INKORA_WITH_WEBENGINE "Show web pages inside the program with Qt WebEngine" ${Qt6WebEngineWidgets_FOUND})
if(INKORA_WITH_WEBENGINE AND Qt6WebEngineWidgets_FOUND)
  target_link_libraries(inkora_deps INTERFACE Qt6::WebEngineWidgets)
  target_compile_definitions(inkora_deps INTERFACE INKORA_HAVE_WEBENGINE=1)
endif()

# Tests and the HTTP benchmarks serve their replies from an in-process loopback
# server made with cpp-httplib: the test-support library (cmake/Tests.cmake) and
# the bench_http_* programs (cmake/Bench.cmake) link it.
if(INKORA_BUILD_TESTS OR INKORA_BUILD_BENCH)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()

# Optional references of the pixel benchmarks (bench/pixel_*.cpp): pixman and libvips.
# A benchmark whose reference is missing still builds and says it skipped it.
pkg_check_modules(PIXMAN QUIET IMPORTED_TARGET pixman-1)
pkg_check_modules(VIPS QUIET IMPORTED_TARGET vips)
function(inkora_link_pixel_bench_references)
  if(TARGET bench_pixel_copy AND PIXMAN_FOUND)
    target_link_libraries(bench_pixel_copy PRIVATE PkgConfig::PIXMAN)
    target_compile_definitions(bench_pixel_copy PRIVATE INKORA_HAVE_PIXMAN=1)
  endif()
  if(TARGET bench_pixel_blur AND VIPS_FOUND)
    target_link_libraries(bench_pixel_blur PRIVATE PkgConfig::VIPS)
    target_compile_definitions(bench_pixel_blur PRIVATE INKORA_HAVE_VIPS=1)
  endif()
endfunction()
# The benchmark targets exist only once cmake/Bench.cmake has run.
cmake_language(DEFER CALL inkora_link_pixel_bench_references)
