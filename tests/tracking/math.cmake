add_executable(tracking_math_tests
  matrix_test.cpp
  kalman_test.cpp
  smoothing_test.cpp
  solvers_test.cpp
  calibration_test.cpp
  camera_matrices_test.cpp
  chain_test.cpp
  lens_test.cpp
)
target_link_libraries(tracking_math_tests PRIVATE arv_tracking arv_common GTest::gtest_main)
gtest_discover_tests(tracking_math_tests)
