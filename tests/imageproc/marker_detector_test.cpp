// The marker detector on literal frames: a sheet drawn by hand, axis-aligned
// and face on, so every corner's place is known to the pixel.
#include "imageproc/marker_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/marker_geometry.h"

namespace {

constexpr int kW = 200, kH = 150;
constexpr double kScale = 4.0;  // pixels per marker unit
// Pixel centres are whole coordinates; with the sheet's centre on a pixel
// corner every edge lies half-way between two pixel centres, where a sharp
// step's edge is.
constexpr double kCx = 100.5, kCy = 75.5;

// The marker point (X, Y) in memory-order pixels. The sheet is symmetric
// about its long axis; the identification orders its corners from the one at
// the smaller row, so the marker's y runs against the rows here.
double column(double x) { return kCx + kScale * x; }
double row(double y) { return kCy - kScale * y; }

// A white frame with the black rectangle and its white hole; pixel (c, r) is
// black when its centre lies inside the rectangle and not inside the hole.
std::vector<std::uint8_t> sheetFrame(std::uint8_t white = 230, std::uint8_t black = 25) {
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(kW) * kH * 3, white);
  for (int r = 0; r < kH; ++r) {
    for (int c = 0; c < kW; ++c) {
      const double x = (c - kCx) / kScale, y = (kCy - r) / kScale;
      const bool outer = x > marker::kOuterRect[0] && x < marker::kOuterRect[2] && y > marker::kOuterRect[1] &&
                         y < marker::kOuterRect[3];
      const bool hole = x > marker::kInnerRect[0] && x < marker::kInnerRect[2] && y > marker::kInnerRect[1] &&
                        y < marker::kInnerRect[3];
      if (outer && !hole) {
        std::uint8_t* p = &frame[(static_cast<std::size_t>(r) * kW + c) * 3];
        p[0] = p[1] = p[2] = black;
      }
    }
  }
  return frame;
}

double worstPointError(const MarkerDetector& d, bool refined) {
  double worst = 0;
  for (int i = 0; i < 8; ++i) {
    const double x = refined ? d.refinedPoints.x[i] : d.points.points[i].x;
    const double y = refined ? d.refinedPoints.y[i] : d.points.points[i].y;
    worst = std::fmax(worst, std::hypot(x - column(marker::kPointX[i]), y - row(marker::kPointY[i])));
  }
  return worst;
}

struct DetectorCase {
  const char* name;
  bool drawMarker;
  bool refine;
  std::uint32_t filters;
  bool found;
  MarkerFind how;
  double maxError;  // pixels, whole or refined points
};

class DetectorTable : public ::testing::TestWithParam<DetectorCase> {};

TEST_P(DetectorTable, FindsTheDrawnSheetWhereItIs) {
  const DetectorCase& c = GetParam();
  std::vector<std::uint8_t> frame = c.drawMarker ? sheetFrame() : std::vector<std::uint8_t>(kW * kH * 3, 230);
  MarkerDetector d;
  d.params.refine = c.refine;
  d.params.chain.filters = c.filters;
  ASSERT_TRUE(d.prepare(kW, kH));
  EXPECT_EQ(d.detect(frame.data(), kW, kH), c.found);
  EXPECT_EQ(d.lastFind, c.how);
  EXPECT_EQ(d.refinedThisFrame, c.found && c.refine);
  EXPECT_EQ(d.framesWithoutMarker, c.how == MarkerFind::kNone ? 1 : 0);
  if (c.found) EXPECT_LE(worstPointError(d, c.refine), c.maxError);
  if (!c.found) EXPECT_EQ(d.points.points[0].x, -1);
  ASSERT_NE(d.extractor(), nullptr);
  EXPECT_NE(d.filtered(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, DetectorTable,
    ::testing::Values(
        DetectorCase{"SheetDefaultChain", true, false, kDefaultFilters, true, MarkerFind::kDesign, 1.5},
        DetectorCase{"SheetRefined", true, true, kDefaultFilters, true, MarkerFind::kDesign, 0.05},
        DetectorCase{"SheetSmoothedChain", true, false, kFilterLuminance | kFilterGaussian | kFilterSobel, true,
                     MarkerFind::kDesign, 1.5},
        DetectorCase{"BlankFrame", false, false, kDefaultFilters, false, MarkerFind::kNone, 0},
        DetectorCase{"BlankFrameRefineAsked", false, true, kDefaultFilters, false, MarkerFind::kNone, 0}),
    [](const ::testing::TestParamInfo<DetectorCase>& info) { return std::string(info.param.name); });

TEST(MarkerDetector, KeepsTheLastMarkerThroughAFrameWithoutOne) {
  const std::vector<std::uint8_t> sheet = sheetFrame();
  const std::vector<std::uint8_t> blank(kW * kH * 3, 230);
  MarkerDetector d;
  ASSERT_TRUE(d.prepare(kW, kH));
  ASSERT_TRUE(d.detect(sheet.data(), kW, kH));
  const MarkerPoints found = d.points;
  EXPECT_TRUE(d.detect(blank.data(), kW, kH)) << "a marker stays known";
  EXPECT_EQ(d.lastFind, MarkerFind::kNone);
  EXPECT_EQ(d.framesWithoutMarker, 1);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(d.points.points[i].x, found.points[i].x) << i;
  ASSERT_TRUE(d.detect(sheet.data(), kW, kH));
  EXPECT_EQ(d.framesWithoutMarker, 0);
}

TEST(MarkerDetector, AFrameOfAnotherSizeFindsNothingAndChangesNothing) {
  const std::vector<std::uint8_t> sheet = sheetFrame();
  MarkerDetector d;
  EXPECT_FALSE(d.detect(sheet.data(), kW, kH)) << "not prepared";
  ASSERT_TRUE(d.prepare(kW, kH));
  ASSERT_TRUE(d.detect(sheet.data(), kW, kH));
  const long misses = d.framesWithoutMarker;
  EXPECT_TRUE(d.detect(sheet.data(), kW - 2, kH));
  EXPECT_EQ(d.lastFind, MarkerFind::kNone);
  EXPECT_EQ(d.framesWithoutMarker, misses);
  EXPECT_FALSE(d.prepare(0, kH));
  EXPECT_EQ(d.extractor(), nullptr);
}

TEST(MarkerDetector, ANewSizeForgetsThePairButKeepsThePoints) {
  const std::vector<std::uint8_t> sheet = sheetFrame();
  MarkerDetector d;
  ASSERT_TRUE(d.prepare(kW, kH));
  ASSERT_TRUE(d.detect(sheet.data(), kW, kH));
  ASSERT_TRUE(d.search.havePair);
  ASSERT_TRUE(d.prepare(kW * 2, kH));
  EXPECT_FALSE(d.search.havePair);
  EXPECT_TRUE(d.found());
}

// After secondLookPatience frames without a marker the local threshold looks
// on every secondLookStride-th frame only; a low-contrast sheet that only it
// finds shows the pace.
TEST(MarkerDetector, TheSecondLookSlowsDownAfterItsPatience) {
  const std::vector<std::uint8_t> faint = sheetFrame(120, 90);
  MarkerDetector d;
  d.params.secondLookPatience = 2;
  d.params.secondLookStride = 3;
  ASSERT_TRUE(d.prepare(kW, kH));
  d.detect(faint.data(), kW, kH);
  if (d.lastFind != MarkerFind::kMended) GTEST_SKIP() << "the edge chain itself finds the faint sheet";
  d.framesWithoutMarker = 4;  // past the patience, not on the stride
  d.detect(faint.data(), kW, kH);
  EXPECT_EQ(d.lastFind, MarkerFind::kNone);
  EXPECT_EQ(d.framesWithoutMarker, 5);
  d.framesWithoutMarker = 6;  // on the stride
  d.detect(faint.data(), kW, kH);
  EXPECT_EQ(d.lastFind, MarkerFind::kMended);
  EXPECT_EQ(d.framesWithoutMarker, 0);
  d.params.secondLook = false;
  d.detect(faint.data(), kW, kH);
  EXPECT_EQ(d.lastFind, MarkerFind::kNone);
}

// A grey frame is its own luma: the detector takes one channel where the
// colour frame of the same grey sheet gives it three, and finds the same
// points by the same way, refined or not, through the edge chain and through
// the second look (the faint sheet).
TEST(MarkerDetector, AGreyFrameFindsWhatItsColourFrameFinds) {
  const struct {
    const char* name;
    std::uint8_t white, black;
    bool refine;
  } rows[] = {{"sheet", 230, 25, false}, {"sheetRefined", 230, 25, true}, {"faint", 120, 90, false},
              {"faintRefined", 120, 90, true}};
  for (const auto& row : rows) {
    const std::vector<std::uint8_t> colour = sheetFrame(row.white, row.black);
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(kW) * kH);
    for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = colour[3 * i + 1];
    MarkerDetector fromColour, fromGrey;
    fromColour.params.refine = fromGrey.params.refine = row.refine;
    ASSERT_TRUE(fromColour.prepare(kW, kH));
    ASSERT_TRUE(fromGrey.prepare(kW, kH));
    ASSERT_TRUE(fromColour.detect(colour.data(), kW, kH)) << row.name;
    ASSERT_TRUE(fromGrey.detect(grey.data(), kW, kH, nullptr, 1)) << row.name;
    EXPECT_EQ(fromGrey.lastFind, fromColour.lastFind) << row.name;
    EXPECT_EQ(fromGrey.refinedThisFrame, fromColour.refinedThisFrame) << row.name;
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(fromGrey.points.points[i].x, fromColour.points.points[i].x) << row.name << " " << i;
      EXPECT_EQ(fromGrey.points.points[i].y, fromColour.points.points[i].y) << row.name << " " << i;
      EXPECT_EQ(fromGrey.refinedPoints.x[i], fromColour.refinedPoints.x[i]) << row.name << " " << i;
      EXPECT_EQ(fromGrey.refinedPoints.y[i], fromColour.refinedPoints.y[i]) << row.name << " " << i;
    }
  }
}

TEST(MarkerDetector, AFrameOfTwoChannelsFindsNothing) {
  const std::vector<std::uint8_t> sheet = sheetFrame();
  MarkerDetector d;
  ASSERT_TRUE(d.prepare(kW, kH));
  EXPECT_FALSE(d.detect(sheet.data(), kW, kH, nullptr, 2));
  EXPECT_EQ(d.lastFind, MarkerFind::kNone);
}

}  // namespace
