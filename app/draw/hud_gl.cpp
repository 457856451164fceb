#include "app/draw/hud_gl.h"

#include <GL/gl.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/draw/font_glyphs.h"
#include "app/panel/hud.h"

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
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (int i = 0; i < kGlyphCount; ++i) {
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

unsigned fontListBase() { return gFontReady ? gFontBase : 0; }

void drawText(const char* text, float x, float y) {
  if (!gFontReady || text == nullptr) return;
  // The glyphs of the whole text go into one bitmap drawn by a single
  // glBitmap: the same pixels as calling the glyph lists one by one (each
  // glyph at 10-pixel steps, origin (0, 2)), but one draw instead of one per
  // character, which software renderers pay for dearly. Bytes without a glyph
  // advance like the glyph lists of codes 0..31 and 127 do: not at all.
  static_assert(kGlyphWidth == 8, "a glyph row is one byte");
  constexpr int kMaxChars = kHudTextSize - 1;
  constexpr int kMaxRowBytes = (kMaxChars * kGlyphAdvance + 7) / 8;
  unsigned char bits[kGlyphRows * kMaxRowBytes];
  int n = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0 && n < kMaxChars; ++p) {
    if (glyphBits(*p) != nullptr) ++n;
  }
  const int width = n * kGlyphAdvance;
  const int rowBytes = (width + 7) / 8;  // rows packed with alignment 1
  std::memset(bits, 0, static_cast<std::size_t>(rowBytes) * kGlyphRows);
  int column = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0 && column < width; ++p) {
    const unsigned char* glyph = glyphBits(*p);
    if (glyph == nullptr) continue;
    // Glyph row r lands at bits [column, column + 8) of bitmap row r, most
    // significant bit first, so it straddles two bytes unless column % 8 == 0.
    const int byte = column / 8;
    const int shift = column % 8;
    for (int r = 0; r < kGlyphRows; ++r) {
      unsigned char* row = bits + r * rowBytes;
      row[byte] |= static_cast<unsigned char>(glyph[r] >> shift);
      if (shift != 0 && byte + 1 < rowBytes) row[byte + 1] |= static_cast<unsigned char>(glyph[r] << (8 - shift));
    }
    column += kGlyphAdvance;
  }

  glPushAttrib(GL_TEXTURE_BIT | GL_LIST_BIT | GL_TRANSFORM_BIT | GL_VIEWPORT_BIT |
               GL_DEPTH_BUFFER_BIT | GL_LIGHTING_BIT);
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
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

  glRasterPos2f(x, y);
  if (n > 0) {
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
    glBitmap(width, kGlyphRows, 0.0f, static_cast<GLfloat>(kGlyphBaselineRow), static_cast<GLfloat>(width), 0.0f,
             bits);
  }

  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glPopClientAttrib();
  glPopAttrib();
}

int printHud(float x, float yOffset, const char* format, ...) {
  if (!gFontReady || format == nullptr) return 0;
  char buffer[kHudTextSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  drawText(buffer, x, 1.0f - (yOffset + 0.05f));
  return 1;
}

void drawHud(const ViewerState& state, bool overPicture) {
  HudLines lines;
  buildHudLines(state, &lines);
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  for (int i = 0; i < lines.count; ++i) {
    const HudLine& l = lines.lines[i];
    if (l.backdrop != overPicture) continue;
    if (l.backdrop && viewport[2] > 0 && viewport[3] > 0) {
      // Half-dark box from the descenders to above the capitals, a glyph
      // cell beyond the text on either side.
      const float w = static_cast<float>(viewport[2]), h = static_cast<float>(viewport[3]);
      const float x0 = l.x - 4.0f / w, x1 = l.x + (static_cast<float>(std::strlen(l.text)) * kGlyphAdvance + 4.0f) / w;
      const float base = 1.0f - (l.yOffset + 0.05f);
      const float y0 = base - (kGlyphBaselineRow + 2.0f) / h, y1 = base + (kGlyphRows - kGlyphBaselineRow + 2.0f) / h;
      glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TRANSFORM_BIT);
      glDisable(GL_TEXTURE_2D);
      glDisable(GL_LIGHTING);
      glDisable(GL_DEPTH_TEST);
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      glMatrixMode(GL_PROJECTION);
      glPushMatrix();
      glLoadIdentity();
      glOrtho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
      glMatrixMode(GL_MODELVIEW);
      glPushMatrix();
      glLoadIdentity();
      glColor4f(0.0f, 0.0f, 0.0f, 0.6f);
      glRectf(x0, y0, x1, y1);
      glPopMatrix();
      glMatrixMode(GL_PROJECTION);
      glPopMatrix();
      glPopAttrib();
    }
    glColor3f(l.r, l.g, l.b);
    printHud(l.x, l.yOffset, "%s", l.text);
  }
  // The panel leaves white as the current colour.
  if (lines.count > 0) glColor3f(1.0f, 1.0f, 1.0f);
}

}  // namespace viewer
