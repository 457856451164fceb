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

# The library picks the widest build of the hot loops the processor runs
# (AVX-512, AVX2 or plain x86-64). Each executable below compiles the same
# sources again as one of the other builds (without the camera-sized images,
# which add nothing at this point): the executable NAME, compiled with
# DEFINITION, its tests named PREFIX.*.
function(arv_filter_build_tests name definition prefix)
  add_executable(${name}
    ${ARV_FILTER_TEST_SOURCES}
    ${PROJECT_SOURCE_DIR}/imageproc/filters_pixel.cpp
    ${PROJECT_SOURCE_DIR}/imageproc/filters_neighbourhood.cpp
  )
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE ${definition} ARV_FILTERS_QUICK)
  target_compile_options(${name} PRIVATE ${ARV_FAST_FLAGS})
  target_link_libraries(${name} PRIVATE GTest::gtest_main)
  gtest_discover_tests(${name} TEST_PREFIX ${prefix}.)
endfunction()
arv_filter_build_tests(filters_portable_tests ARV_FILTERS_PORTABLE portable)
arv_filter_build_tests(filters_avx2_tests ARV_FILTERS_NO_AVX512 avx2)
