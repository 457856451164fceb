// A finger over one outer corner of the marker, on the synthetic camera's
// pictures (the ground truth does not see the finger) and on a literal one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "imageproc/filters.h"
#include "imageproc/marker_detector.h"
#include "imageproc/marker_fallback.h"
#include "platform/synthetic_camera.h"

namespace {

struct Rendered {
  capture::SyntheticOptions options;
  std::vector<unsigned char> bgr;
  capture::GroundTruth truth;
};

Rendered render(const std::string& text) {
  Rendered r;
  std::string error;
  EXPECT_TRUE(capture::parseSyntheticOptions(text, &r.options, &error)) << error;
  capture::SyntheticCamera camera(r.options);
  r.bgr.resize(camera.frameBytes());
  EXPECT_TRUE(camera.render(0, r.bgr.data(), r.bgr.size(), &r.truth));
  return r;
}

// The detector as the viewer's default chain sets it up.
void defaultChain(MarkerDetector& d, bool coveredCorner) {
  d.params.refine = true;
  d.params.keepUnrefined = true;
  d.params.boundedLevels = true;
  d.params.coveredCorner = coveredCorner;
}

struct CoverCase {
  const char* name;
  const char* options;
  int covered;  // the outer point under the finger
};

class CoveredCorner : public ::testing::TestWithParam<CoverCase> {};

// Regression: the finger joins the marker's outer outline to the sheet's
// edge, so that no outer quadrilateral holds the hole and the frame had no
// marker at all. The pair is found from the clean hole, and the seven
// visible points lie where the truth has them.
TEST_P(CoveredCorner, ThePairIsFoundFromTheHoleAndSevenPointsLieWithinAPixel) {
  const CoverCase& c = GetParam();
  const Rendered r = render(c.options);
  const int w = r.options.width, h = r.options.height;
  {
    MarkerDetector plain;
    defaultChain(plain, false);
    ASSERT_TRUE(plain.prepare(w, h));
    plain.detect(r.bgr.data(), w, h);
    EXPECT_FALSE(plain.search.havePair) << "the picture no longer shows the fault";
  }
  MarkerDetector d;
  defaultChain(d, true);
  ASSERT_TRUE(d.prepare(w, h));
  ASSERT_TRUE(d.detect(r.bgr.data(), w, h));
  EXPECT_TRUE(d.search.havePair);
  EXPECT_EQ(d.lastFind, MarkerFind::kMended);
  for (int i = 0; i < 8; ++i) {
    if (i == c.covered) continue;
    EXPECT_LT(std::hypot(d.refinedPoints.x[i] - r.truth.points[i][0], d.refinedPoints.y[i] - r.truth.points[i][1]), 1.0)
        << "point " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    SyntheticCamera, CoveredCorner,
    ::testing::Values(CoverCase{"Still60Tilt35Corner1", "motion=static,distance=60,tilt=35,cover=1", 1},
                      CoverCase{"Still60Tilt35Corner0", "motion=static,distance=60,tilt=35,cover=0", 0},
                      CoverCase{"Still90Tilt20Corner1", "motion=static,distance=90,tilt=20,cover=1", 1},
                      CoverCase{"Still60Tilt50Yaw60Corner2", "motion=static,distance=60,tilt=50,yaw=60,cover=2", 2}),
    [](const ::testing::TestParamInfo<CoverCase>& param) { return std::string(param.param.name); });

// A light rectangle on dark ground is a clean quadrilateral too, but no
// marker's outline lies about it: no covered pair.
TEST(CoveredCorner, ALoneLightRectangleIsNoMarker) {
  constexpr int kW = 200, kH = 150;
  std::vector<std::uint8_t> grey(kW * kH, 40);
  for (int r = 50; r < 95; ++r)
    for (int c = 70; c < 110; ++c) grey[r * kW + c] = 220;
  std::vector<std::uint8_t> edges(grey.size(), 0);
  filterSobel(kW, kH, 200, grey.data(), edges.data(), 1);
  BlobExtractor ex;
  ASSERT_TRUE(ex.initialise(kW, kH));
  ex.labelImage(edges.data());
  ex.buildHulls();
  QuadCandidate quads[8];
  ASSERT_GT(collectQuadCandidates(ex, quads, 8), 0);  // the rectangle's outline is one
  double x[8], y[8];
  PixelPoint outer[4], inner[4];
  EXPECT_FALSE(findCoveredPair(GreyImage{grey.data(), kW, kH, 1}, ex, x, y, outer, inner));
}

}  // namespace
