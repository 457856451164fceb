# Every filter on one 640 x 480 frame, 1 and 3 channels.
add_executable(bench_filters ${CMAKE_CURRENT_LIST_DIR}/filters_bench.cpp)
target_link_libraries(bench_filters PRIVATE arv_imageproc benchmark::benchmark)

# Luma, Luminance and Gray beside OpenCV's cvtColor on the same frame, only
# where OpenCV is installed (see README.md; scripts/setup does not install it).
pkg_check_modules(OPENCV4 QUIET IMPORTED_TARGET opencv4)
if(OPENCV4_FOUND)
  add_executable(bench_opencv_compare ${CMAKE_CURRENT_LIST_DIR}/opencv_compare_bench.cpp)
  target_link_libraries(bench_opencv_compare PRIVATE arv_imageproc benchmark::benchmark PkgConfig::OPENCV4)
endif()
