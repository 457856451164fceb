# Detection stages on one 640 x 480 edge frame: labelling, hulls, identification;
# the whole detector on rendered frames.
add_executable(bench_detection ${CMAKE_CURRENT_LIST_DIR}/detection_bench.cpp)
target_link_libraries(bench_detection PRIVATE arv_imageproc arv_platform benchmark::benchmark)
target_compile_options(bench_detection PRIVATE ${ARV_FAST_FLAGS})

# Sub-pixel refinement of the marker points on rendered frames.
add_executable(bench_marker_refine ${CMAKE_CURRENT_LIST_DIR}/marker_refine_bench.cpp)
target_link_libraries(bench_marker_refine PRIVATE arv_imageproc arv_platform benchmark::benchmark)
target_compile_options(bench_marker_refine PRIVATE ${ARV_FAST_FLAGS})
