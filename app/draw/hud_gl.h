// Drawing of text and of the heads-up display with OpenGL display lists.
//
// buildFont() needs a current OpenGL context; it reserves 128 display lists,
// list fontBase + c drawing the glyph of character code c (codes 32..126).
// Text positions are fractions of the window from its bottom-left corner.
// Drawing before buildFont() or after releaseFont() draws nothing.
#pragma once

#include "app/frame/viewer_state.h"

namespace viewer {

// Returns false, leaving the font unbuilt, when no display lists are left.
bool buildFont();
void releaseFont();
bool fontReady();
// The first of the font's 128 display lists, 0 when the font is not built.
unsigned fontListBase();

// Draws the bytes of `text` from the raster position (x, y) in the current
// colour, the same pixels as calling list fontBase + c for each byte c, in one
// glBitmap. Bytes without a glyph (control codes, 127 and above) draw nothing
// and do not advance.
void drawText(const char* text, float x, float y);

// Formats like printf (output beyond 511 bytes is cut) and draws it with its
// baseline at 1 - (yOffset + 0.05). Returns 1 when drawn, 0 when the font is
// not ready or the format is null.
#if defined(__GNUC__)
__attribute__((format(printf, 3, 4)))
#endif
int printHud(float x, float yOffset, const char* format, ...);

// Draws the lines of buildHudLines(): the design's (overPicture false), or
// those over the picture, each on a dark box, which are drawn after the
// model so that nothing hides them (overPicture true).
void drawHud(const ViewerState& state, bool overPicture = false);

}  // namespace viewer
