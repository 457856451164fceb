// A hidden GLFW window with a compatibility context, made current once for the
// whole test program, and glutInit for the GLUT wire shapes. Tests call
// GL_TEST_REQUIRE_CONTEXT() first; without an X display they are skipped.
#pragma once

#include <gtest/gtest.h>

class GlContext {
 public:
  // Creates the window and context on first use; true when one is current.
  static bool ready();
  // Makes no context current (for the no-context cases) and back.
  static void release();
  static void makeCurrent();
  static const char* failure();
};

#define GL_TEST_REQUIRE_CONTEXT() \
  if (!GlContext::ready()) GTEST_SKIP() << GlContext::failure()
