/*
 * Draws the text lines with OpenGL display lists, one bitmap glyph per character code. The font
 * must be built with a context current before text appears; until then the drawing calls return
 * without effect. Drawing uses a temporary 0 to 1 projection and restores the matrices and the
 * saved state groups afterwards.
 */
#include "app/hud_gl.h"

#include <GL/gl.h>

#include <cstdarg>
#include <cstdio>

#include "app/font_glyphs.h"
#include "app/hud.h"

namespace viewer {
namespace {

constexpr int kFontLists = 128;
GLuint gFontBase = 0;
bool gFontReady = false;

}  // namespace

bool buildFont() {
  if (gFontReady) return true;
  gFontBase = glGenLists(kFontLists);
  if (gFontBase == 0) return false;
  // Glyph rows are read without padding; OpenGL's default would align each row to four bytes.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (int i = 0; i < kGlyphCount; ++i) {
    // The list number is the base plus the character code, which lets drawText pass its bytes
    // straight to glCallLists.
    glNewList(gFontBase + kGlyphFirst + i, GL_COMPILE);
    glBitmap(kGlyphWidth, kGlyphRows, 0.0f, static_cast<GLfloat>(kGlyphBaselineRow),
             static_cast<GLfloat>(kGlyphAdvance), 0.0f, glyphBits(kGlyphFirst + i));
    glEndList();
  }
  gFontReady = true;
  return true;
}

void releaseFont() {
  if (!gFontReady) return;
  glDeleteLists(gFontBase, kFontLists);
  gFontBase = 0;
  gFontReady = false;
}

bool fontReady() { return gFontReady; }

void drawText(const char* text, float x, float y) {
  if (!gFontReady || text == nullptr) return;
  // Only codes with a reserved list are called: a byte of 128 or more would
  // otherwise name a display list that belongs to someone else.
  unsigned char codes[kHudTextSize];
  GLsizei n = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
       *p != 0 && n < static_cast<GLsizei>(sizeof codes); ++p) {
    if (*p < kFontLists) codes[n++] = *p;
  }

  glPushAttrib(GL_TEXTURE_BIT | GL_LIST_BIT | GL_TRANSFORM_BIT | GL_VIEWPORT_BIT |
               GL_DEPTH_BUFFER_BIT | GL_LIGHTING_BIT);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_LIGHTING);
  glDisable(GL_DEPTH_TEST);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);

  // The raster position goes through the current matrices and captures the current colour, so both
  // must be set before this call.
  glRasterPos2f(x, y);
  glListBase(gFontBase);
  glCallLists(n, GL_UNSIGNED_BYTE, codes);

  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glPopAttrib();
}

int printHud(float x, float yOffset, const char* format, ...) {
  if (!gFontReady || format == nullptr) return 0;
  char buffer[kHudTextSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // Offsets count down from the top while OpenGL's y goes up: offset 0 gives y 0.95, and 0.95
  // gives 0.
  drawText(buffer, x, 1.0f - (yOffset + 0.05f));
  return 1;
}

void drawHud(const ViewerState& state) {
  HudLines lines;
  buildHudLines(state, &lines);
  for (int i = 0; i < lines.count; ++i) {
    const HudLine& l = lines.lines[i];
    glColor3f(l.r, l.g, l.b);
    // The text is passed as an argument, so a percent sign in it is not read as a format.
    printHud(l.x, l.yOffset, "%s", l.text);
  }
  // The panel leaves white as the current colour.
  if (lines.count > 0) glColor3f(1.0f, 1.0f, 1.0f);
}

}  // namespace viewer
