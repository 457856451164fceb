# The planar pose solver and the pose's motion filter.
add_executable(bench_pose ${CMAKE_CURRENT_LIST_DIR}/pose_bench.cpp)
target_link_libraries(bench_pose PRIVATE arv_tracking arv_common benchmark::benchmark_main)

# The solver beside OpenCV's solvePnP, only where OpenCV is installed (see
# README.md; scripts/setup does not install it).
pkg_check_modules(ARV_POSE_OPENCV4 QUIET IMPORTED_TARGET opencv4)
if(ARV_POSE_OPENCV4_FOUND)
  add_executable(bench_pose_opencv ${CMAKE_CURRENT_LIST_DIR}/pose_opencv_bench.cpp)
  target_link_libraries(bench_pose_opencv PRIVATE arv_tracking arv_common benchmark::benchmark_main
                        PkgConfig::ARV_POSE_OPENCV4)
endif()
