// The heads-up display as data: the lines drawHud() draws, computed from the
// state without OpenGL.
//
// Positions are in the window's unit square: x from the left edge, yOffset
// downward from the top edge; a line's baseline sits at y = 1 - (yOffset +
// 0.05) from the bottom edge. Colours are RGB in [0, 1]. The text is cut to
// kHudTextSize - 1 bytes, as printHud() cuts it.
#pragma once

#include "app/frame/viewer_state.h"

namespace viewer {

constexpr int kHudTextSize = 512;
constexpr int kMaxHudLines = 29;  // four labels, the calibration advice, the 20 lines of a filter view's panel, four notices

struct HudLine {
  float x;
  float yOffset;
  float r, g, b;
  int panelLine;  // the panel line number, or -1 for lines the cursor never reaches
  char text[kHudTextSize];
};

struct HudLines {
  int count = 0;
  HudLine lines[kMaxHudLines];
};

// The HUD of the current state, in drawing order; no lines in one-view mode.
void buildHudLines(const ViewerState& state, HudLines* out);

}  // namespace viewer
