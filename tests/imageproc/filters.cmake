# Filter tests: edge-case tables from small literal images and a differential
# test of every filter against plain reference loops.
add_executable(filters_tests
  ${CMAKE_CURRENT_LIST_DIR}/filters_pixel_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/filters_neighbourhood_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/filters_differential_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/filters_reference.cpp
)
target_link_libraries(filters_tests PRIVATE arv_imageproc GTest::gtest_main)
gtest_discover_tests(filters_tests)
