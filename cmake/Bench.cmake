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
if(TARGET bench_tools_floodfill)
  find_path(OPENCV_IMGPROC_INCLUDE opencv2/imgproc.hpp PATH_SUFFIXES opencv4)
  find_library(OPENCV_IMGPROC_LIB opencv_imgproc)
  find_library(OPENCV_CORE_LIB opencv_core)
  if(OPENCV_IMGPROC_INCLUDE AND OPENCV_IMGPROC_LIB AND OPENCV_CORE_LIB)
    target_include_directories(bench_tools_floodfill SYSTEM PRIVATE ${OPENCV_IMGPROC_INCLUDE})
    target_link_libraries(bench_tools_floodfill PRIVATE ${OPENCV_IMGPROC_LIB} ${OPENCV_CORE_LIB})
    target_compile_definitions(bench_tools_floodfill PRIVATE INKORA_HAVE_OPENCV=1)
  endif()
endif()

# The soft-brush benchmark compares against libmypaint's dabs when it is installed
# (optional).
if(TARGET bench_tools2_softbrush)
  pkg_check_modules(MYPAINT QUIET IMPORTED_TARGET libmypaint)
  if(MYPAINT_FOUND)
    target_link_libraries(bench_tools2_softbrush PRIVATE PkgConfig::MYPAINT)
    target_compile_definitions(bench_tools2_softbrush PRIVATE INKORA_HAVE_MYPAINT=1)
  endif()
endif()
