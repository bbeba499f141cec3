# Each .cpp under bench/ is one benchmark program.
find_package(benchmark QUIET)
if(benchmark_FOUND)
  file(GLOB _bench_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
  foreach(_b IN LISTS _bench_sources)
    get_filename_component(_n ${_b} NAME_WE)
    add_executable(bench_${_n} ${_b} ${CMAKE_SOURCE_DIR}/bench/Fair.h)
    target_link_libraries(bench_${_n} PRIVATE inkora_core benchmark::benchmark inkora_warnings)
    # Its peers, in processes of their own, start as the loopback tests' peers do.
    if(_n STREQUAL "peer_transport")
      target_include_directories(bench_${_n} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common)
    endif()
    if(_n MATCHES "^http_")
      target_link_libraries(bench_${_n} PRIVATE PkgConfig::HTTPLIB)
    endif()
  endforeach()
endif()

# The reference libraries a benchmark may run next to our code, looked up once.
# inkora_bench_references(<target> [OPENCV] [VIPS] [REQUIRE_OPENCV]) links those found
# and defines INKORA_HAVE_OPENCV / INKORA_HAVE_VIPS; with REQUIRE_OPENCV a program
# that cannot run without OpenCV is left out of the default build instead.
find_path(OPENCV_IMGPROC_INCLUDE opencv2/imgproc.hpp PATH_SUFFIXES opencv4)
find_library(OPENCV_IMGPROC_LIB opencv_imgproc)
find_library(OPENCV_CORE_LIB opencv_core)
if(benchmark_FOUND)
  pkg_check_modules(BENCH_VIPS QUIET IMPORTED_TARGET vips)
endif()
function(inkora_bench_references target)
  cmake_parse_arguments(ARG "OPENCV;VIPS;REQUIRE_OPENCV" "" "" ${ARGN})
  if(NOT TARGET ${target})
    return()
  endif()
  if(ARG_OPENCV OR ARG_REQUIRE_OPENCV)
    if(OPENCV_IMGPROC_INCLUDE AND OPENCV_IMGPROC_LIB AND OPENCV_CORE_LIB)
      target_include_directories(${target} SYSTEM PRIVATE ${OPENCV_IMGPROC_INCLUDE})
      target_link_libraries(${target} PRIVATE ${OPENCV_IMGPROC_LIB} ${OPENCV_CORE_LIB})
      target_compile_definitions(${target} PRIVATE INKORA_HAVE_OPENCV=1)
    elseif(ARG_REQUIRE_OPENCV)
      set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    endif()
  endif()
  if(ARG_VIPS AND TARGET PkgConfig::BENCH_VIPS)
    target_link_libraries(${target} PRIVATE PkgConfig::BENCH_VIPS)
    target_compile_definitions(${target} PRIVATE INKORA_HAVE_VIPS=1)
  endif()
endfunction()

# flood fill and collage holes: OpenCV's floodFill.
inkora_bench_references(bench_tools_flood_fill OPENCV)
inkora_bench_references(bench_overlays_collage_holes OPENCV VIPS)
# collage Done: libvips' composite2 with a mask.
inkora_bench_references(bench_overlays_collage_done VIPS)

# The soft-brush benchmark stamps its same-work references with Cairo, and compares
# against libmypaint's dabs when it is installed (optional).
if(TARGET bench_tools_soft_brush)
  target_link_libraries(bench_tools_soft_brush PRIVATE PkgConfig::CAIRO)
  pkg_check_modules(MYPAINT QUIET IMPORTED_TARGET libmypaint)
  if(MYPAINT_FOUND)
    target_link_libraries(bench_tools_soft_brush PRIVATE PkgConfig::MYPAINT)
    target_compile_definitions(bench_tools_soft_brush PRIVATE INKORA_HAVE_MYPAINT=1)
  endif()
endif()

# The pixel-buffer benchmarks compare against pixman (bench/canvas_copy_rect.cpp), and
# libvips and OpenCV's cv::blur at the same thread count (bench/canvas_disc_blur.cpp).
if(TARGET bench_canvas_copy_rect)
  pkg_check_modules(PIXMAN QUIET IMPORTED_TARGET pixman-1)
  if(PIXMAN_FOUND)
    target_link_libraries(bench_canvas_copy_rect PRIVATE PkgConfig::PIXMAN)
    target_compile_definitions(bench_canvas_copy_rect PRIVATE INKORA_HAVE_PIXMAN=1)
  endif()
endif()
inkora_bench_references(bench_canvas_disc_blur OPENCV VIPS)

# Sharing's PNG encode next to libvips' in process (optional).
inkora_bench_references(bench_sharing_export VIPS)

# The blend screen's compose: libvips' composite2 with the mask (optional).
inkora_bench_references(bench_effects_blend_compose VIPS)

# The effects benchmark needs OpenCV's imgproc; libvips adds rows when found.
inkora_bench_references(bench_effects REQUIRE_OPENCV VIPS)

# The image editor's Done: OpenCV resize/rotate (needed) and libvips (optional).
inkora_bench_references(bench_image_editor REQUIRE_OPENCV VIPS)

# The effect preview's sweep and Done next to OpenCV's nearest operations (needed).
inkora_bench_references(bench_effect_preview REQUIRE_OPENCV)

# The shape-glow benchmark: OpenCV's GaussianBlur and libvips' gaussblur (optional).
inkora_bench_references(bench_overlays_shape_glow OPENCV VIPS)
if(TARGET bench_overlays_shape_glow)
  target_link_libraries(bench_overlays_shape_glow PRIVATE PkgConfig::CAIRO)
endif()

# The stamp burn benchmark draws its tilted references with OpenCV when installed.
if(TARGET bench_overlays_stamp_burn)
  target_link_libraries(bench_overlays_stamp_burn PRIVATE PkgConfig::CAIRO)
endif()
inkora_bench_references(bench_overlays_stamp_burn OPENCV)

# The outlined label's benchmark draws its references with Pango + Cairo.
if(TARGET bench_text_outline_label)
  pkg_check_modules(PANGOCAIRO_BENCH QUIET IMPORTED_TARGET pangocairo fontconfig)
  if(PANGOCAIRO_BENCH_FOUND)
    target_link_libraries(bench_text_outline_label PRIVATE PkgConfig::PANGOCAIRO_BENCH)
  else()
    set_target_properties(bench_text_outline_label PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
endif()

# The picture overlay burn: OpenCV's warpPerspective (optional).
inkora_bench_references(bench_overlays_picture_burn OPENCV)
