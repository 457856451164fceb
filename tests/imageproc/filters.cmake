# Filter tests: edge-case tables from small literal images and a differential
# test of every filter against plain reference loops.
set(ARV_FILTER_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/filters_pixel_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/filters_neighbourhood_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/filters_differential_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/filters_reference.cpp
)
add_executable(filters_tests ${ARV_FILTER_TEST_SOURCES})
target_link_libraries(filters_tests PRIVATE arv_imageproc GTest::gtest_main)
gtest_discover_tests(filters_tests)

# The library picks an AVX2 build of the hot loops where the processor has
# it; this executable checks the plain build of the same sources as well
# (without the camera-sized images, which add nothing at this point).
add_executable(filters_portable_tests
  ${ARV_FILTER_TEST_SOURCES}
  ${PROJECT_SOURCE_DIR}/imageproc/filters_pixel.cpp
  ${PROJECT_SOURCE_DIR}/imageproc/filters_neighbourhood.cpp
)
target_include_directories(filters_portable_tests PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(filters_portable_tests PRIVATE ARV_FILTERS_PORTABLE ARV_FILTERS_QUICK)
target_compile_options(filters_portable_tests PRIVATE ${ARV_FAST_FLAGS})
target_link_libraries(filters_portable_tests PRIVATE GTest::gtest_main)
gtest_discover_tests(filters_portable_tests TEST_PREFIX portable.)

# On a processor with AVX-512 the library runs its AVX-512 build; this
# executable checks the AVX2 build of the same sources.
add_executable(filters_avx2_tests
  ${ARV_FILTER_TEST_SOURCES}
  ${PROJECT_SOURCE_DIR}/imageproc/filters_pixel.cpp
  ${PROJECT_SOURCE_DIR}/imageproc/filters_neighbourhood.cpp
)
target_include_directories(filters_avx2_tests PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(filters_avx2_tests PRIVATE ARV_FILTERS_NO_AVX512 ARV_FILTERS_QUICK)
target_compile_options(filters_avx2_tests PRIVATE ${ARV_FAST_FLAGS})
target_link_libraries(filters_avx2_tests PRIVATE GTest::gtest_main)
gtest_discover_tests(filters_avx2_tests TEST_PREFIX avx2.)
