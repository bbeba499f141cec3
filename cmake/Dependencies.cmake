# Every outside library the system links, gathered behind one interface target.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network PrintSupport Concurrent Test)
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
  Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network Qt6::PrintSupport Qt6::Concurrent
  PkgConfig::CAIRO PkgConfig::LZ4 PkgConfig::OPENJP2 PkgConfig::FREETYPE PkgConfig::CURL
  ZLIB::ZLIB Threads::Threads)
