// A hidden GLFW window with a compatibility context, made current once for the
// whole test program, and glutInit for the GLUT wire shapes. Tests call
// GL_TEST_REQUIRE_CONTEXT() first; without an X display or context they fail
// (or are skipped when the developer asks, tests/gl_required.h).
#pragma once

#include <gtest/gtest.h>

#include "tests/gl_required.h"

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
  if (!GlContext::ready()) GL_TEST_UNAVAILABLE(GlContext::failure())
