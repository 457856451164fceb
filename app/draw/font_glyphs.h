// The viewer's built-in fixed-width 8 x 13 bitmap font, character codes 32
// (space) to 126 (tilde).
//
// Layout of glyphTable(): 95 glyphs in code order, 13 bytes each (1235 bytes).
// A glyph is one byte per row, bottom row first; the most significant bit is
// the leftmost pixel. Rows 0 and 1 hold descenders, row 2 is the baseline, so
// a glyph drawn with origin (0, 2) sits on the current raster position. Glyphs
// are 8 pixels wide and the text advances 10 pixels per character.
#pragma once

namespace viewer {

constexpr int kGlyphFirst = 32;
constexpr int kGlyphCount = 95;
constexpr int kGlyphRows = 13;
constexpr int kGlyphWidth = 8;
constexpr int kGlyphAdvance = 10;
constexpr int kGlyphBaselineRow = 2;

// kGlyphCount x kGlyphRows bytes, static.
const unsigned char* glyphTable();

// The 13 rows of the glyph of `code`, or null when the font has none
// (codes below 32 and from 127 on).
const unsigned char* glyphBits(int code);

}  // namespace viewer
