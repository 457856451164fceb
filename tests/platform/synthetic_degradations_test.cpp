// What the synthetic camera adds of real pictures: uneven light, a soft
// shadow, motion blur, JPEG compression, and the tilting motion. Seen straight
// from 70 units (tilt 0) marker point (X, Y) is at column 320 + 10 X, row
// 240 - 10 Y, so expected values can be written down.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/synthetic_camera.h"

namespace {

using capture::GroundTruth;
using capture::SyntheticCamera;
using capture::SyntheticOptions;

constexpr double kPi = 3.14159265358979323846;
constexpr char kFrontal[] = "motion=static,distance=70,tilt=0";

SyntheticOptions parse(const std::string& text) {
  SyntheticOptions o;
  std::string error;
  EXPECT_TRUE(capture::parseSyntheticOptions(text, &o, &error)) << text << ": " << error;
  return o;
}

struct Picture {
  std::vector<unsigned char> bgr;
  GroundTruth truth;
  int W = 0;
  int green(int col, int row) const { return bgr[(static_cast<size_t>(row) * W + col) * 3 + 1]; }
  // Green at marker point (X, Y) of the frontal view.
  int greenAt(double X, double Y) const {
    return green(static_cast<int>(std::lround(320 + 10 * X)), static_cast<int>(std::lround(240 - 10 * Y)));
  }
};

Picture render(const std::string& options, long frame = 0) {
  SyntheticCamera camera(parse(options));
  Picture p;
  p.W = camera.options().width;
  p.bgr.resize(camera.frameBytes());
  EXPECT_TRUE(camera.render(frame, p.bgr.data(), p.bgr.size(), &p.truth));
  return p;
}

TEST(SyntheticDegradations, OptionsParseAndRefuseOutOfRange) {
  const SyntheticOptions o = parse("falloff=0.5,shadow=0.3,motionblur=4.5,jpeg=50,motion=tilting");
  EXPECT_EQ(o.falloff, 0.5);
  EXPECT_EQ(o.shadow, 0.3);
  EXPECT_EQ(o.motionBlur, 4.5);
  EXPECT_EQ(o.jpegQuality, 50);
  EXPECT_EQ(o.motion, capture::SyntheticMotion::Tilting);
  EXPECT_EQ(parse("jpeg=0").jpegQuality, 0);
  EXPECT_NE(capture::describeSyntheticOptions(o).find("jpeg 50"), std::string::npos);

  EXPECT_EQ(parse("gradient=0.5").gradient, 0.5);
  for (const char* bad : {"gradient=0.95", "gradient=-1", "falloff=1", "falloff=-0.1", "shadow=0.95", "motionblur=41", "motionblur=x", "jpeg=101",
                          "jpeg=-5", "jpeg=5.5", "jpeg=", "motion=tilt"}) {
    SyntheticOptions d;
    std::string error;
    EXPECT_FALSE(capture::parseSyntheticOptions(bad, &d, &error)) << bad;
    const std::string key = std::string(bad).substr(0, std::string(bad).find('='));
    EXPECT_NE(error.find(key), std::string::npos) << bad << ": " << error;
  }
}

TEST(SyntheticDegradations, LightFallsOffAcrossTheSheetAndTheShadowDarkensItsSide) {
  const Picture plain = render(kFrontal);
  const int paper = plain.greenAt(-13.5, 0);
  ASSERT_EQ(paper, plain.greenAt(13.5, 0));
  // Fall-off 0.5 along (cos 30, sin 30) over 36 units: at (-13.5, 0) the
  // light is 1 - 0.5 (0.5 - 13.5 cos 30 / 36), at (13.5, 0) 1 - 0.5 (0.5 +
  // 13.5 cos 30 / 36).
  const Picture falloff = render(std::string(kFrontal) + ",falloff=0.5");
  const double d = 13.5 * std::cos(kPi / 6) / 36;
  EXPECT_NEAR(falloff.greenAt(-13.5, 0), paper * (1 - 0.5 * (0.5 - d)), 1.0);
  EXPECT_NEAR(falloff.greenAt(13.5, 0), paper * (1 - 0.5 * (0.5 + d)), 1.0);

  // The shadow's side of 0.6 X - 0.8 Y = 2: (13.5, -7) lies deep in it,
  // (-13.5, 7) far outside, (-2, -4) (in the hole) on the penumbra's middle.
  const Picture shadow = render(std::string(kFrontal) + ",shadow=0.6");
  EXPECT_NEAR(shadow.greenAt(13.5, -7), paper * 0.4, 1.0);
  EXPECT_EQ(shadow.greenAt(-13.5, 7), paper);
  EXPECT_NEAR(shadow.greenAt(-2, -4), paper * 0.7, 3.0);

  // Light changes the picture, never the geometry.
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(falloff.truth.points[i][0], plain.truth.points[i][0]);
    EXPECT_EQ(shadow.truth.points[i][1], plain.truth.points[i][1]);
  }
}

// Across the whole picture, table and sheet alike: full light in the first
// column, half in the last, the marker's points where they were.
TEST(SyntheticDegradations, GradientDarkensThePictureTowardItsLastColumn) {
  const Picture plain = render(kFrontal);
  const Picture shaded = render(std::string(kFrontal) + ",gradient=0.5");
  const int row = 5;  // the table, outside the sheet
  const int last = plain.W - 1;
  EXPECT_NEAR(shaded.green(0, row), plain.green(0, row), 1.0);
  EXPECT_NEAR(shaded.green(last, row), 0.5 * plain.green(last, row), 1.0);
  EXPECT_NEAR(shaded.green(plain.W / 2, 240), plain.green(plain.W / 2, 240) * (1 - 0.5 * (plain.W / 2) / double(last)),
              1.0);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(shaded.truth.points[i][0], plain.truth.points[i][0]);
}

TEST(SyntheticDegradations, MotionBlurSmearsAlongRowsOnly) {
  const Picture plain = render(kFrontal);
  const Picture smeared = render(std::string(kFrontal) + ",motionblur=6");
  // The outer left side (column 195) becomes a ramp 6 pixels wide: two
  // pixels out on the paper a sixth of the ink already shows, and two in on
  // the ink a sixth of the paper does.
  const int row = 240;
  EXPECT_EQ(plain.green(193, row), plain.green(185, row));
  const double step = plain.green(193, row) - plain.green(197, row);
  EXPECT_NEAR(smeared.green(193, row), plain.green(193, row) - step / 6, 2.0);
  EXPECT_NEAR(smeared.green(197, row), plain.green(197, row) + step / 6, 2.0);
  // Along the outer top side (row 165) every column away from the corners
  // sees the same row profile as before.
  for (int r = 160; r <= 170; ++r) EXPECT_EQ(smeared.green(320, r), plain.green(320, r)) << "row " << r;
}

TEST(SyntheticDegradations, JpegCompressesAndKeepsThePicture) {
  const Picture plain = render(kFrontal);
  double errorAt[2] = {0, 0};
  const int qualities[2] = {90, 20};
  for (int k = 0; k < 2; ++k) {
    const Picture jpeg = render(std::string(kFrontal) + ",jpeg=" + std::to_string(qualities[k]));
    double sum = 0;
    for (size_t i = 0; i < plain.bgr.size(); ++i) sum += std::abs(int(jpeg.bgr[i]) - int(plain.bgr[i]));
    errorAt[k] = sum / static_cast<double>(plain.bgr.size());
  }
  EXPECT_GT(errorAt[0], 0.05) << "quality 90 left the picture untouched";
  EXPECT_LT(errorAt[1], 8.0) << "quality 20 lost the picture";
  EXPECT_LT(errorAt[0], errorAt[1]);
}

// The tilt of the camera from the marker's normal, from its centre -R^T T.
double tiltDegrees(const GroundTruth& t) {
  double C[3];
  for (int k = 0; k < 3; ++k) C[k] = -(t.r[k] * t.t[0] + t.r[3 + k] * t.t[1] + t.r[6 + k] * t.t[2]);
  return std::acos(C[2] / std::sqrt(C[0] * C[0] + C[1] * C[1] + C[2] * C[2])) * 180 / kPi;
}

TEST(SyntheticDegradations, TiltingHoldsASecondThenTiltsTo40Degrees) {
  SyntheticCamera camera(parse("motion=tilting,distance=60,tilt=2"));
  GroundTruth t;
  double previous = 0;
  for (long frame : {0L, 30L, 45L, 60L, 90L, 120L, 149L, 150L, 400L}) {
    camera.groundTruth(frame, &t);
    const double tilt = tiltDegrees(t);
    if (frame <= 30) {
      EXPECT_NEAR(tilt, 2.0, 1e-9) << frame;
    }
    if (frame >= 150) {
      EXPECT_NEAR(tilt, 40.0, 1e-9) << frame;
    }
    EXPECT_GE(tilt, previous - 1e-9) << frame;
    EXPECT_TRUE(t.markerVisible) << frame;
    previous = tilt;
  }
}

}  // namespace
