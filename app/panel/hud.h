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
// Four labels, the calibration advice, the 20 lines of a filter view's
// panel, four notices, the message and the list of keys.
constexpr int kMaxHudLines = 48;

struct HudLine {
  float x;
  float yOffset;
  float r, g, b;
  int panelLine;  // the panel line number, or -1 for lines the cursor never reaches
  bool backdrop;  // drawn over a dark box, as it lies over the picture
  char text[kHudTextSize];
};

struct HudLines {
  int count = 0;
  HudLine lines[kMaxHudLines];
};

// The HUD of the current state, in drawing order. Three-view mode: the
// design's labels, frame rate, calibration advice and panel, the notices at
// the lower right. One-view mode: the frame rate at the bottom left with the
// calibration advice above it and the notices at the top left, over the
// picture, all in red unless panel.naturalColours (the view is red alone). Either: state.screen.message (a screenshot saved) and, while
// panel.showHelp, the list of keys (kHelpLines).
void buildHudLines(const ViewerState& state, HudLines* out);

// The list of keys the help shows, one line each.
extern const char* const kHelpLines[];
extern const int kHelpLineCount;

}  // namespace viewer
