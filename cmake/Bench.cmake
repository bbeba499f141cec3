# Each .cpp under bench/ is one benchmark program.
find_package(benchmark QUIET)
if(benchmark_FOUND)
  file(GLOB _bench_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
  foreach(_b IN LISTS _bench_sources)
    get_filename_component(_n ${_b} NAME_WE)
    add_executable(bench_${_n} ${_b})
    target_link_libraries(bench_${_n} PRIVATE inkora_core benchmark::benchmark inkora_warnings)
    if(_n MATCHES "^http_")
      target_link_libraries(bench_${_n} PRIVATE PkgConfig::HTTPLIB)
    endif()
  endforeach()
endif()

# The flood-fill benchmark compares against OpenCV's floodFill when its imgproc module
# is installed (optional).
if(TARGET bench_tools_flood_fill)
  find_path(OPENCV_IMGPROC_INCLUDE opencv2/imgproc.hpp PATH_SUFFIXES opencv4)
  find_library(OPENCV_IMGPROC_LIB opencv_imgproc)
  find_library(OPENCV_CORE_LIB opencv_core)
  if(OPENCV_IMGPROC_INCLUDE AND OPENCV_IMGPROC_LIB AND OPENCV_CORE_LIB)
    target_include_directories(bench_tools_flood_fill SYSTEM PRIVATE ${OPENCV_IMGPROC_INCLUDE})
    target_link_libraries(bench_tools_flood_fill PRIVATE ${OPENCV_IMGPROC_LIB} ${OPENCV_CORE_LIB})
    target_compile_definitions(bench_tools_flood_fill PRIVATE INKORA_HAVE_OPENCV=1)
  endif()
endif()

# The soft-brush benchmark compares against libmypaint's dabs when it is installed
# (optional).
if(TARGET bench_tools_soft_brush)
  pkg_check_modules(MYPAINT QUIET IMPORTED_TARGET libmypaint)
  if(MYPAINT_FOUND)
    target_link_libraries(bench_tools_soft_brush PRIVATE PkgConfig::MYPAINT)
    target_compile_definitions(bench_tools_soft_brush PRIVATE INKORA_HAVE_MYPAINT=1)
  endif()
endif()

# The pixel-buffer benchmarks compare against pixman (bench/canvas_copy_rect.cpp) and
# libvips (bench/canvas_disc_blur.cpp) when those are installed (optional).
if(TARGET bench_canvas_copy_rect)
  pkg_check_modules(PIXMAN QUIET IMPORTED_TARGET pixman-1)
  if(PIXMAN_FOUND)
    target_link_libraries(bench_canvas_copy_rect PRIVATE PkgConfig::PIXMAN)
    target_compile_definitions(bench_canvas_copy_rect PRIVATE INKORA_HAVE_PIXMAN=1)
  endif()
endif()
if(TARGET bench_canvas_disc_blur)
  pkg_check_modules(VIPS QUIET IMPORTED_TARGET vips)
  if(VIPS_FOUND)
    target_link_libraries(bench_canvas_disc_blur PRIVATE PkgConfig::VIPS)
    target_compile_definitions(bench_canvas_disc_blur PRIVATE INKORA_HAVE_VIPS=1)
  endif()
endif()
