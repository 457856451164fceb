#include "tracking/lens.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

Lens lens_with(std::initializer_list<double> coefficients) {
  Lens lens;
  lens.fx = 800;
  lens.fy = 790;
  lens.cx = 331.5;
  lens.cy = 228.25;
  lens.width = 640;
  lens.height = 480;
  int i = 0;
  for (double c : coefficients) lens.k[i++] = c;
  lens.coefficients = i;
  return lens;
}

// Values worked by hand from the model's formulas.
TEST(LensDistort, KnownValues) {
  struct Row {
    const char* name;
    Lens lens;
    double x, y, xd, yd;
  } rows[] = {
      // R = 1 - 0.3 * 0.25
      {"k1 on the x axis", lens_with({-0.3, 0, 0, 0}), 0.5, 0, 0.4625, 0},
      // r^2 = 0.25: R = 1 + 0.1*0.25 + 0.01*0.0625 + 0.001*0.015625
      {"k1 k2 k3", lens_with({0.1, 0.01, 0, 0, 0.001}), 0, 0.5, 0,
       0.5 * (1 + 0.025 + 0.000625 + 0.000015625)},
      // r^2 = 0.5: xd = 0.5 + 2*0.01*0.25 + 0.02*(0.5 + 0.5), yd = 0.5 + 0.01*(0.5 + 0.5) + 2*0.02*0.25
      {"tangential", lens_with({0, 0, 0.01, 0.02}), 0.5, 0.5, 0.5 + 0.005 + 0.02,
       0.5 + 0.01 + 0.01},
      // r^2 = 0.04: R = (1 + 0.2*0.04) / (1 + 0.5*0.04)
      {"rational", lens_with({0.2, 0, 0, 0, 0, 0.5, 0, 0}), 0.2, 0, 0.2 * 1.008 / 1.02, 0},
  };
  for (const Row& row : rows) {
    double xd = 0, yd = 0;
    ASSERT_TRUE(lens_distort(row.lens, row.x, row.y, &xd, &yd)) << row.name;
    EXPECT_NEAR(xd, row.xd, 1e-15) << row.name;
    EXPECT_NEAR(yd, row.yd, 1e-15) << row.name;
    double x = 0, y = 0;
    ASSERT_TRUE(lens_undistort(row.lens, row.xd, row.yd, &x, &y)) << row.name;
    EXPECT_NEAR(x, row.x, 1e-10) << row.name;
    EXPECT_NEAR(y, row.y, 1e-10) << row.name;
  }
}

// Across a webcam's field of view (normalised radius up to ~0.6) every
// point undistorts to one that distorts back within the tolerance.
TEST(LensUndistort, ConvergesAcrossTheFieldOfView) {
  const Lens lenses[] = {
      lens_with({-0.3, 0.1, 0.001, -0.002}),
      lens_with({-0.35, 0.12, 0.0005, 0.001, -0.02}),
      lens_with({2.5, 1.2, 0.001, -0.001, 0.05, 2.8, 1.9, 0.3}),
      lens_with({0.4, 0, 0, 0}),
  };
  for (const Lens& lens : lenses) {
    for (double xd = -0.5; xd <= 0.5; xd += 0.05) {
      for (double yd = -0.4; yd <= 0.4; yd += 0.05) {
        double x, y, bx, by;
        ASSERT_TRUE(lens_undistort(lens, xd, yd, &x, &y)) << xd << " " << yd;
        ASSERT_TRUE(lens_distort(lens, x, y, &bx, &by));
        EXPECT_LE(std::fabs(bx - xd), kLensUndistortTolerance);
        EXPECT_LE(std::fabs(by - yd), kLensUndistortTolerance);
      }
    }
  }
}

// Beyond the fold of a barrel lens (r - 0.3 r^3 peaks at 0.703 for
// r = 1.054) no ideal point maps there; the outputs stay untouched.
TEST(LensUndistort, RefusesBeyondTheFold) {
  const Lens lens = lens_with({-0.3, 0, 0, 0});
  double x = 7, y = 8;
  EXPECT_FALSE(lens_undistort(lens, 0.8, 0, &x, &y));
  EXPECT_FALSE(lens_undistort(lens, NAN, 0, &x, &y));
  EXPECT_EQ(x, 7);
  EXPECT_EQ(y, 8);
}

TEST(LensUndistort, NoDistortionIsTheIdentity) {
  const Lens lens = lens_with({});
  double x, y;
  ASSERT_TRUE(lens_undistort(lens, 3.25, -7.5, &x, &y));
  EXPECT_EQ(x, 3.25);
  EXPECT_EQ(y, -7.5);
}

// Flipping rows must describe the same lens seen with rows counted from
// the other end: a pixel and its mirror row distort alike.
TEST(LensFlipRows, SameLensCountedFromTheOtherEnd) {
  const Lens top = lens_with({-0.28, 0.09, 0.0031, -0.0017, -0.01});
  const Lens bottom = lens_flip_rows(top);
  EXPECT_EQ(bottom.cy, 480 - 1 - 228.25);
  EXPECT_EQ(bottom.k[kLensP1], -0.0031);
  EXPECT_EQ(bottom.k[kLensP2], -0.0017);
  const double u = 100.25, v = 400.5;
  double tu, tv, bu, bv;
  ASSERT_TRUE(lens_undistort_pixel(top, u, v, &tu, &tv));
  ASSERT_TRUE(lens_undistort_pixel(bottom, u, 479 - v, &bu, &bv));
  EXPECT_NEAR(bu, tu, 1e-9);
  EXPECT_NEAR(bv, 479 - tv, 1e-9);
  const Lens back = lens_flip_rows(bottom);
  EXPECT_EQ(back.cy, top.cy);
  EXPECT_EQ(back.k[kLensP1], top.k[kLensP1]);
}

// Pixel edges scale: the frame's corner (-1/2, -1/2) stays the corner and
// the far edge (W - 1/2) goes to the new far edge.
TEST(LensScaled, PixelEdgesScale) {
  Lens lens = lens_with({-0.3, 0, 0, 0});
  lens.cx = 639.5;
  lens.cy = -0.5;
  const Lens half = lens_scaled(lens, 320, 240);
  EXPECT_EQ(half.fx, 400);
  EXPECT_EQ(half.fy, 395);
  EXPECT_EQ(half.cx, 319.5);
  EXPECT_EQ(half.cy, -0.5);
  EXPECT_EQ(half.width, 320);
  EXPECT_EQ(half.height, 240);
  EXPECT_EQ(half.k[kLensK1], -0.3);
}

// What the lens shows at a captured pixel, an ideal camera sees at its
// undistorted pixel, and back.
TEST(LensPixels, DistortAndUndistortPixelsAreInverse) {
  const Lens lens = lens_with({-0.3, 0.1, 0.001, -0.002, 0.01});
  for (double u = 0; u < 640; u += 63.5) {
    for (double v = 0; v < 480; v += 47.25) {
      double iu, iv, bu, bv;
      ASSERT_TRUE(lens_undistort_pixel(lens, u, v, &iu, &iv));
      ASSERT_TRUE(lens_distort_pixel(lens, iu, iv, &bu, &bv));
      EXPECT_NEAR(bu, u, 1e-7);
      EXPECT_NEAR(bv, v, 1e-7);
    }
  }
}

TEST(LensPixels, NormalisedRoundTrip) {
  const Lens lens = lens_with({});
  double x, y, u, v;
  lens_pixel_to_normalised(lens, 1131.5, 228.25 - 395, &x, &y);
  EXPECT_EQ(x, 1.0);
  EXPECT_EQ(y, -0.5);
  lens_normalised_to_pixel(lens, x, y, &u, &v);
  EXPECT_EQ(u, 1131.5);
  EXPECT_EQ(v, 228.25 - 395);
}

}  // namespace
