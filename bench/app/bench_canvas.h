// For the benchmarks that draw: one hidden 800 x 600 OpenGL canvas per
// process, made current on first use. False when no display or context can
// be had (the benchmark then skips itself).
#pragma once

#include "platform/toolkit.h"

namespace bench {

constexpr int kCanvasWidth = 800, kCanvasHeight = 600;

inline bool openCanvas() {
  static int state = 0;  // 0 not tried, 1 open, -1 failed
  if (state != 0) return state > 0;
  state = -1;
  if (toolkit::open() != 0) return false;
  toolkit::Element* canvas = toolkit::createGLCanvas("bench");
  toolkit::setAttribute(canvas, "RASTERSIZE", "800x600");
  toolkit::Element* dialog = toolkit::createDialog(canvas);
  toolkit::setAttribute(dialog, "VISIBLE", "NO");
  if (toolkit::map(dialog) != 0) return false;
  toolkit::makeCurrent(canvas);
  state = 1;
  return true;
}

}  // namespace bench
