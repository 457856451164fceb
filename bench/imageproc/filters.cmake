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

# The detection view's work beside OpenCV's ArUco detection on the same
# rendered frames, where OpenCV is installed with its ArUco module
# (libopencv-contrib-dev on Debian 12).
if(OPENCV4_FOUND)
  find_path(ARV_OPENCV_ARUCO_DIR opencv2/aruco.hpp HINTS ${OPENCV4_INCLUDE_DIRS})
endif()
if(OPENCV4_FOUND AND ARV_OPENCV_ARUCO_DIR)
  add_executable(bench_aruco_compare ${CMAKE_CURRENT_LIST_DIR}/aruco_compare_bench.cpp)
  target_link_libraries(bench_aruco_compare PRIVATE arv_imageproc arv_platform benchmark::benchmark
                        PkgConfig::OPENCV4)
  target_compile_options(bench_aruco_compare PRIVATE ${ARV_FAST_FLAGS})
endif()
