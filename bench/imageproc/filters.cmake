# Every filter on one 640 x 480 frame, 1 and 3 channels.
add_executable(bench_filters ${CMAKE_CURRENT_LIST_DIR}/filters_bench.cpp)
target_link_libraries(bench_filters PRIVATE arv_imageproc benchmark::benchmark)
