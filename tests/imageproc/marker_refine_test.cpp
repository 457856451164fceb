// Sub-pixel refinement of the marker points on small rendered pictures whose
// corners are known exactly.
#include "imageproc/marker_refine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/marker_geometry.h"

namespace {

constexpr int kW = 200;
constexpr int kH = 150;
constexpr std::uint8_t kPaper = 220;
constexpr std::uint8_t kInk = 30;

struct Pt {
  double x, y;
};
using Quad = std::vector<Pt>;  // convex, in order

bool insideQuad(const Quad& q, double x, double y) {
  int sign = 0;
  for (int e = 0; e < 4; ++e) {
    const Pt a = q[e], b = q[(e + 1) % 4];
    const double cross = (b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y);
    const int s = cross > 0 ? 1 : -1;
    if (sign == 0) sign = s;
    if (s != sign) return false;
  }
  return true;
}

// A grey picture of the marker: ink in the outer quad, paper in the inner
// one and around, each pixel the average of 8 x 8 samples over its square.
// A disc of skin-grey (centre, radius) is laid on top when radius > 0.
std::vector<std::uint8_t> render(const Quad& outer, const Quad& inner, Pt disc = {0, 0}, double radius = 0) {
  std::vector<std::uint8_t> px(static_cast<size_t>(kW) * kH);
  for (int r = 0; r < kH; ++r)
    for (int c = 0; c < kW; ++c) {
      double sum = 0;
      for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) {
          const double x = c - 0.5 + (i + 0.5) / 8, y = r - 0.5 + (j + 0.5) / 8;
          double v = insideQuad(outer, x, y) && !insideQuad(inner, x, y) ? kInk : kPaper;
          if (radius > 0 && std::hypot(x - disc.x, y - disc.y) < radius) v = 150;
          sum += v;
        }
      px[static_cast<size_t>(r) * kW + c] = static_cast<std::uint8_t>(std::lround(sum / 64));
    }
  return px;
}

// The identification's whole-pixel points, a little off the true corners as
// hull vertices are.
MarkerPoints wholePixels(const Quad& outer, const Quad& inner) {
  MarkerPoints m;
  for (int i = 0; i < 4; ++i) {
    const double jx = (i % 2 ? 0.6 : -0.6), jy = (i / 2 ? -0.6 : 0.6);
    m.points[i] = {static_cast<int32_t>(std::lround(outer[i].x + jx)), static_cast<int32_t>(std::lround(outer[i].y + jy))};
    m.points[4 + i] = {static_cast<int32_t>(std::lround(inner[i].x - jx)), static_cast<int32_t>(std::lround(inner[i].y - jy))};
  }
  return m;
}

struct Case {
  const char* name;
  Quad outer, inner;
};

// Straight sides at known sub-pixel positions: axis-aligned at quarter and
// odd offsets, turned, and in perspective.
const Case kCases[] = {
    {"axis_aligned_quarter_offsets",
     {{30.25, 20.5}, {170.75, 20.5}, {170.75, 120.25}, {30.25, 120.25}},
     {{55.5, 40.75}, {100.25, 40.75}, {100.25, 100.5}, {55.5, 100.5}}},
    {"turned_17_degrees",
     {{43.1, 14.2}, {165.4, 51.6}, {141.3, 130.4}, {19.0, 93.0}},
     {{55.3, 42.4}, {96.9, 55.1}, {83.2, 99.9}, {41.6, 87.2}}},
    {"perspective",
     {{40.3, 25.7}, {160.2, 30.1}, {176.6, 128.8}, {22.4, 122.3}},
     {{62.35, 45.2}, {99.8, 46.9}, {104.1, 104.6}, {53.7, 102.9}}},
};

TEST(MarkerRefine, StraightSidesAtSubPixelOffsetsComeOutExact) {
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.name);
    const std::vector<std::uint8_t> px = render(k.outer, k.inner);
    RefinedMarkerPoints out;
    ASSERT_TRUE(refineMarkerPoints(GreyImage{px.data(), kW, kH, 1}, wholePixels(k.outer, k.inner), &out));
    for (int i = 0; i < 8; ++i) {
      const Pt truth = i < 4 ? k.outer[i] : k.inner[i - 4];
      EXPECT_NEAR(out.x[i], truth.x, 0.03) << "point " << i;
      EXPECT_NEAR(out.y[i], truth.y, 0.03) << "point " << i;
    }
  }
}

TEST(MarkerRefine, ColourPictureGivesTheGreyPicturesPoints) {
  const Case& k = kCases[1];
  const std::vector<std::uint8_t> grey = render(k.outer, k.inner);
  std::vector<std::uint8_t> bgr(grey.size() * 3);
  for (size_t i = 0; i < grey.size(); ++i) bgr[3 * i] = bgr[3 * i + 1] = bgr[3 * i + 2] = grey[i];
  const MarkerPoints start = wholePixels(k.outer, k.inner);
  RefinedMarkerPoints fromGrey, fromColour;
  ASSERT_TRUE(refineMarkerPoints(GreyImage{grey.data(), kW, kH, 1}, start, &fromGrey));
  ASSERT_TRUE(refineMarkerPoints(GreyImage{bgr.data(), kW, kH, 3}, start, &fromColour));
  for (int i = 0; i < 8; ++i) {
    EXPECT_NEAR(fromColour.x[i], fromGrey.x[i], 1e-3);
    EXPECT_NEAR(fromColour.y[i], fromGrey.y[i], 1e-3);
  }
}

TEST(MarkerRefine, RefusesWhatIsNotAStraightSide) {
  const Case& k = kCases[0];
  const MarkerPoints start = wholePixels(k.outer, k.inner);
  struct Refusal {
    const char* name;
    std::vector<std::uint8_t> px;
    MarkerPoints points;
  };
  MarkerPoints beside = start;  // the points of a marker that has gone
  for (PixelPoint& p : beside.points) p.x -= 12;
  MarkerPoints atBorder = start;  // a side along the image's first row
  atBorder.points[0].y = atBorder.points[1].y = 0;
  const std::vector<std::uint8_t> blank(static_cast<size_t>(kW) * kH, kPaper);
  const Refusal refusals[] = {
      {"finger_over_an_outer_corner", render(k.outer, k.inner, {150, 20}, 30), start},
      {"finger_over_an_inner_corner", render(k.outer, k.inner, {100, 100}, 20), start},
      {"no_marker_there", blank, start},
      {"points_beside_the_marker", render(k.outer, k.inner), beside},
      {"side_on_the_image_border", render(k.outer, k.inner), atBorder},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    RefinedMarkerPoints out;
    out.x[0] = -7;
    EXPECT_FALSE(refineMarkerPoints(GreyImage{r.px.data(), kW, kH, 1}, r.points, &out));
    EXPECT_EQ(out.x[0], -7) << "written although refused";
  }
}

TEST(MarkerRefine, SideFitReportsItsResidualAndCoverage) {
  const Case& k = kCases[0];
  const std::vector<std::uint8_t> px = render(k.outer, k.inner);
  EdgeLine line;
  ASSERT_TRUE(fitSideLine(GreyImage{px.data(), kW, kH, 1}, 30, 21, 171, 20, &line));
  EXPECT_NEAR(line.a * 100 + line.b * 20.5 + line.c, 0.0, 0.02);  // the row y = 20.5
  EXPECT_NEAR(std::fabs(line.b), 1.0, 1e-6);
  EXPECT_LT(line.rms, 0.05);
  EXPECT_EQ(line.used, line.scanlines);
  EXPECT_GT(line.scanlines, 100);
  EXPECT_FALSE(fitSideLine(GreyImage{px.data(), kW, kH, 1}, 30, 21, 36, 21, &line)) << "too short";
  EXPECT_FALSE(fitSideLine(GreyImage{nullptr, kW, kH, 1}, 30, 21, 171, 20, &line)) << "no image";
  EXPECT_FALSE(fitSideLine(GreyImage{px.data(), kW, kH, 1}, 30, 21, 1e300, 20, &line)) << "far away";
  EXPECT_FALSE(fitSideLine(GreyImage{px.data(), kW, kH, 1}, 30, NAN, 171, 20, &line)) << "not a number";
}

// A straight step edge under light that changes linearly across it (a soft
// shadow's ramp): the area estimate alone is biased toward the darker light;
// the correction for the brighter side's slope takes the bias off. Regression:
// a flipped sign of that correction doubled the bias instead, and no test ran
// the correction.
TEST(MarkerRefine, EdgeUnderALinearLightRampLiesWhereTheStepIs) {
  struct Ramp {
    const char* name;
    double edge;  // the step's row: ink above (larger rows), paper below
    double gain;  // relative change of the light per pixel across the edge
  };
  const Ramp ramps[] = {
      {"brighter toward the paper", 60.3, -0.02},
      {"brighter toward the ink", 60.3, 0.02},
      {"brighter toward the ink, edge at three quarters", 60.75, 0.02},
  };
  const double paper = 170, ink = 30;
  for (const Ramp& ramp : ramps) {
    std::vector<std::uint8_t> px(static_cast<size_t>(kW) * kH);
    for (int r = 0; r < kH; ++r)
      for (int c = 0; c < kW; ++c) {
        double sum = 0;
        for (int j = 0; j < 64; ++j) {
          const double y = r - 0.5 + (j + 0.5) / 64;
          // Linear over the band the fit looks at, level beyond.
          const double light = 1 + ramp.gain * std::fmax(-12.0, std::fmin(12.0, y - ramp.edge));
          sum += (y > ramp.edge ? ink : paper) * light;
        }
        px[static_cast<size_t>(r) * kW + c] = static_cast<std::uint8_t>(std::lround(sum / 64));
      }
    EdgeLine line;
    ASSERT_TRUE(fitSideLine(GreyImage{px.data(), kW, kH, 1}, 30, ramp.edge, 170, ramp.edge, &line)) << ramp.name;
    // Uncorrected, or corrected the wrong way, it lies 0.2 to 0.6 px off.
    EXPECT_NEAR(-(line.a * 100 + line.c) / line.b, ramp.edge, 0.05) << ramp.name;
  }
}

// A marker on its sheet, turned and seen small, whose white margin is only a
// few pixels wide, on a dark table: the paper's edge lies within reach of
// the band's level pixels and of the light's far pixels beyond them.
// Regression: read as a level and as a slope of the light, it pulled the
// outer sides off by tenths of a pixel or made the refinement refuse them;
// with boundedLevels the band stops short of it.
TEST(MarkerRefine, ANarrowMarginsPaperEdgeDoesNotPullTheOuterSides) {
  constexpr double kScale = 4.4, kTurn = 0.19;  // pixels per marker unit; radians
  constexpr double kCx = 100.3, kCy = 75.2;
  constexpr std::uint8_t kTable = 70;
  const auto at = [&](double x, double y) {
    return Pt{kCx + kScale * (std::cos(kTurn) * x - std::sin(kTurn) * y),
              kCy + kScale * (std::sin(kTurn) * x + std::cos(kTurn) * y)};
  };
  const auto rect = [&](const double r[4], double grow) {
    return Quad{at(r[0] - grow, r[3] + grow), at(r[2] + grow, r[3] + grow), at(r[2] + grow, r[1] - grow),
                at(r[0] - grow, r[1] - grow)};
  };
  const Quad outer = rect(marker::kOuterRect, 0), inner = rect(marker::kInnerRect, 0);
  for (const double margin : {4.0, 5.0, 6.0, 8.0}) {  // pixels
    SCOPED_TRACE("margin " + std::to_string(margin) + " px");
    const Quad sheet = rect(marker::kOuterRect, margin / kScale);
    std::vector<std::uint8_t> px = render(outer, inner);
    for (int r = 0; r < kH; ++r)
      for (int c = 0; c < kW; ++c) {
        int in = 0;
        for (int j = 0; j < 8; ++j)
          for (int i = 0; i < 8; ++i) in += insideQuad(sheet, c - 0.5 + (i + 0.5) / 8, r - 0.5 + (j + 0.5) / 8);
        std::uint8_t& v = px[static_cast<size_t>(r) * kW + c];
        v = static_cast<std::uint8_t>(std::lround((v * in + kTable * (64.0 - in)) / 64));
      }
    const GreyImage image{px.data(), kW, kH, 1};
    const MarkerPoints start = wholePixels(outer, inner);
    double worst[2] = {INFINITY, INFINITY};  // refused: infinitely off
    for (const bool bounded : {false, true}) {
      RefinedMarkerPoints out;
      if (!refineMarkerPoints(image, start, &out, nullptr, nullptr, bounded)) continue;
      worst[bounded] = 0;
      for (int i = 0; i < 8; ++i) {
        const Pt truth = i < 4 ? outer[i] : inner[i - 4];
        worst[bounded] = std::fmax(worst[bounded], std::hypot(out.x[i] - truth.x, out.y[i] - truth.y));
      }
    }
    // The fault this guards against, on this picture: off, or refused.
    EXPECT_GT(worst[0], 0.2);
    EXPECT_LT(worst[1], 0.1);
  }
}

// A light ramp across the band is no second step: with boundedLevels the
// ramp's edge still comes out where the step is (the slope correction is
// still made).
TEST(MarkerRefine, BoundedLevelsTakeALightRampForNoStep) {
  const double paper = 170, ink = 30, edge = 60.3;
  for (const double gain : {-0.02, 0.02}) {
    std::vector<std::uint8_t> px(static_cast<size_t>(kW) * kH);
    for (int r = 0; r < kH; ++r)
      for (int c = 0; c < kW; ++c) {
        double sum = 0;
        for (int j = 0; j < 64; ++j) {
          const double y = r - 0.5 + (j + 0.5) / 64;
          const double light = 1 + gain * std::fmax(-12.0, std::fmin(12.0, y - edge));
          sum += (y > edge ? ink : paper) * light;
        }
        px[static_cast<size_t>(r) * kW + c] = static_cast<std::uint8_t>(std::lround(sum / 64));
      }
    EdgeLine line;
    ASSERT_TRUE(fitSideLine(GreyImage{px.data(), kW, kH, 1}, 30, edge, 170, edge, &line, true)) << gain;
    EXPECT_NEAR(-(line.a * 100 + line.c) / line.b, edge, 0.05) << gain;
  }
}

}  // namespace
