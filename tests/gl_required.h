// Tests that need an X display and an OpenGL context, and what happens when
// they cannot get one.
//
// A test that cannot get its display or context fails: under scripts/test
// and CI the X server is always there, so a missing one is a fault to see,
// not a reason to pass. A developer running the suite without a display
// says so with ARV_SKIP_GL_TESTS=1 (any value but empty or 0); those tests
// are then skipped. scripts/test clears the variable.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace gl_test {

inline bool skipWithoutContext() {
  const char* v = std::getenv("ARV_SKIP_GL_TESTS");
  return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
}

// Records why there is no display or context: a fatal failure, or a skip
// under ARV_SKIP_GL_TESTS. The caller returns at once (GL_TEST_UNAVAILABLE);
// a fatal failure in SetUp keeps the test body from running.
inline void unavailable(const std::string& why) {
  if (skipWithoutContext()) GTEST_SKIP() << why << " (ARV_SKIP_GL_TESTS is set)";
  FAIL() << why << "; run the tests under xvfb-run (scripts/test), or set ARV_SKIP_GL_TESTS=1 to skip the OpenGL tests";
}

}  // namespace gl_test

// Ends the current test or its SetUp because there is no display or context.
#define GL_TEST_UNAVAILABLE(why) return gl_test::unavailable(why)
