# Detection: blob extraction, hulls and marker identification.
add_executable(detection_tests
  ${CMAKE_CURRENT_LIST_DIR}/detection_blob_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/detection_marker_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/marker_refine_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/marker_fallback_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/marker_detector_test.cpp
)
target_link_libraries(detection_tests PRIVATE arv_imageproc GTest::gtest_main)
gtest_discover_tests(detection_tests)

# The detection on the synthetic camera's pictures: a finger over a corner.
add_executable(detection_synthetic_tests ${CMAKE_CURRENT_LIST_DIR}/marker_covered_test.cpp)
target_link_libraries(detection_synthetic_tests PRIVATE arv_imageproc arv_platform GTest::gtest_main)
gtest_discover_tests(detection_synthetic_tests)
