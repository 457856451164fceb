/*
 * Checks that a pointer list keeps head and tail consistent through prepend, append and clear, and
 * that the marker's point tables and derived constants agree with its two rectangles.
 */
#include "common/marker_geometry.h"
#include "common/ptr_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Stops at the null next, so an empty list gives an empty vector; the cast is unchecked, so each
// stored pointer must be to a live int.
std::vector<int> values(const PtrList& list) {
  std::vector<int> out;
  for (PtrList::Cell* c = list.begin(); c; c = c->next) out.push_back(*static_cast<int*>(c->value));
  return out;
}

TEST(PtrList, AppendAndPrependKeepHeadAndTail) {
  int a = 1, b = 2, c = 3;
  PtrList list;
  EXPECT_EQ(list.begin(), nullptr);
  list.prepend(&b);  // prepend on an empty list also sets the tail
  EXPECT_EQ(list.head, list.tail);
  list.append(&c);
  list.prepend(&a);
  EXPECT_EQ(values(list), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(list.tail->value, &c);
  EXPECT_EQ(list.count(), 3);
  list.clear();
  EXPECT_EQ(list.head, nullptr);
  EXPECT_EQ(list.tail, nullptr);
  list.append(&a);  // usable again after clear
  EXPECT_EQ(values(list), (std::vector<int>{1}));
}

TEST(MarkerGeometry, PointsLieOnTheRectangles) {
  // Points 0..3 belong to the outer rectangle, 4..7 to the inner; matching x and y separately puts
  // each on a corner.
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(marker::kPointX[i] == marker::kOuterRect[0] || marker::kPointX[i] == marker::kOuterRect[2]);
    EXPECT_TRUE(marker::kPointY[i] == marker::kOuterRect[1] || marker::kPointY[i] == marker::kOuterRect[3]);
    EXPECT_TRUE(marker::kPointX[i + 4] == marker::kInnerRect[0] || marker::kPointX[i + 4] == marker::kInnerRect[2]);
    EXPECT_TRUE(marker::kPointY[i + 4] == marker::kInnerRect[1] || marker::kPointY[i + 4] == marker::kInnerRect[3]);
  }
  // Compared within a few units of rounding, since these values are computed.
  EXPECT_DOUBLE_EQ(marker::kInnerRect[2] - marker::kInnerRect[0], marker::kInnerWidth);
  EXPECT_DOUBLE_EQ((marker::kInnerRect[0] + marker::kInnerRect[2]) / 2, marker::kInnerCentreX);
}

}  // namespace
