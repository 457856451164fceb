// The built-in 8 x 13 font's table.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "app/draw/font_glyphs.h"

namespace viewer {
namespace {

// Counts the set pixels in rows firstRow to lastRow, both included, one byte per row. The code
// must have a glyph, because a null pointer would be read here.
int inkInRows(int code, int firstRow, int lastRow) {
  const unsigned char* g = glyphBits(code);
  int n = 0;
  for (int r = firstRow; r <= lastRow; ++r) n += __builtin_popcount(g[r]);
  return n;
}

TEST(Font, EveryPrintableCodeHasItsOwnGlyph) {
  std::set<std::string> seen;
  for (int c = 32; c <= 126; ++c) {
    const unsigned char* g = glyphBits(c);
    ASSERT_NE(g, nullptr) << c;
    // Glyphs lie in code order from 32, 13 bytes each: 'A' (65) starts at byte 33 * 13 = 429.
    EXPECT_EQ(g, glyphTable() + (c - 32) * 13);
    if (c != ' ') {
      EXPECT_GT(inkInRows(c, 0, 12), 0) << "glyph " << static_cast<char>(c) << " is blank";
    }
    // The explicit length keeps zero rows, which would otherwise end the string early; insert
    // yields false for a duplicate.
    EXPECT_TRUE(seen.insert(std::string(reinterpret_cast<const char*>(g), 13)).second)
        << "glyph " << static_cast<char>(c) << " repeats another";
  }
  EXPECT_EQ(inkInRows(' ', 0, 12), 0);
}

TEST(Font, CodesWithoutGlyph) {
  for (int c : {-1, 0, 10, 31, 127, 128, 255}) EXPECT_EQ(glyphBits(c), nullptr) << c;
}

TEST(Font, LettersStandOnTheBaselineAndDescendersGoBelow) {
  for (char c : std::string("AHMZbdhkl0123456789")) {
    // Row 2 is the baseline, so ink in rows 0 and 1 hangs below it.
    EXPECT_EQ(inkInRows(c, 0, 1), 0) << c;
    EXPECT_GT(inkInRows(c, 2, 2), 0) << c << " does not reach the baseline";
  }
  for (char c : std::string("gjpqy")) EXPECT_GT(inkInRows(c, 0, 1), 0) << c;
  // Rows are bottom first: the top of 'T' is its bar, its foot one pixel.
  EXPECT_EQ(glyphBits('T')[10], 0xFE);
  EXPECT_EQ(glyphBits('T')[2], 0x10);
}

}  // namespace
}  // namespace viewer
