// The synthetic camera through a lens (fx, fy, cx, cy, k1, k2, p1, p2, k3):
// options, exact truth, and a picture whose edges lie where the truth says.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/synthetic_camera.h"
#include "tracking/lens.h"

namespace {

using capture::GroundTruth;
using capture::SyntheticCamera;
using capture::SyntheticOptions;

SyntheticOptions parse(const std::string& text) {
  SyntheticOptions o;
  std::string error;
  EXPECT_TRUE(capture::parseSyntheticOptions(text, &o, &error)) << text << ": " << error;
  return o;
}

std::vector<unsigned char> render(const std::string& options, GroundTruth* truth) {
  SyntheticCamera camera(parse(options));
  std::vector<unsigned char> bgr(camera.frameBytes());
  EXPECT_TRUE(camera.render(0, bgr.data(), bgr.size(), truth));
  return bgr;
}

TEST(SyntheticLens, OptionsGiveTheLensAndRefuseOutOfRange) {
  const SyntheticOptions o = parse("fx=650,fy=640.5,cx=330.5,cy=228,k1=-0.3,k2=0.1,p1=0.001,p2=-0.002,k3=0.01");
  const Lens lens = capture::syntheticFileLens(o);
  EXPECT_EQ(lens.fx, 650);
  EXPECT_EQ(lens.fy, 640.5);
  EXPECT_EQ(lens.cx, 330.5);
  EXPECT_EQ(lens.cy, 228);
  const double k[5] = {-0.3, 0.1, 0.001, -0.002, 0.01};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(lens.k[i], k[i]) << i;
  EXPECT_EQ(lens.coefficients, 5);
  EXPECT_EQ(lens.width, 640);
  EXPECT_NE(capture::describeSyntheticOptions(o).find("lens fx 650"), std::string::npos);
  // In memory order rows count from the bottom.
  const Lens memory = capture::syntheticLens(o);
  EXPECT_EQ(memory.cy, 479 - 228);
  EXPECT_EQ(memory.k[kLensP1], -0.001);
  EXPECT_EQ(memory.cx, 330.5);

  // Unset: fx = f, fy = fx, principal point at (W/2, H/2), no distortion.
  const Lens plain = capture::syntheticLens(parse("f=800,size=320x240"));
  EXPECT_EQ(capture::syntheticFileLens(parse("f=800,size=320x240")).cy, 119);
  EXPECT_EQ(plain.fx, 800);
  EXPECT_EQ(plain.fy, 800);
  EXPECT_EQ(plain.cx, 160);
  EXPECT_EQ(plain.cy, 120);
  EXPECT_EQ(plain.coefficients, 0);
  EXPECT_EQ(capture::syntheticLens(parse("fx=900")).fy, 900);

  for (const char* bad : {"cx=640", "cy=-1", "size=320x240,cx=330", "cx=330,size=320x240", "fx=0", "fy=x",
                          "k1=3", "k3=-2.5", "p1=0.2", "p2=nan"}) {
    SyntheticOptions o2;
    std::string error;
    EXPECT_FALSE(capture::parseSyntheticOptions(bad, &o2, &error)) << bad;
    EXPECT_NE(error.find("synthetic camera"), std::string::npos) << bad;
  }
}

// The truth's points are the pinhole points moved by the lens, and a lens
// without distortion at the default principal point changes nothing.
TEST(SyntheticLens, TruthFollowsTheLensExactly) {
  const std::string pose = "motion=static,distance=60,tilt=30,yaw=20,roll=5";
  GroundTruth pinhole, zero, lensed;
  SyntheticCamera(parse(pose)).groundTruth(0, &pinhole);
  SyntheticCamera(parse(pose + ",k1=0")).groundTruth(0, &zero);
  const std::string lensText = ",fx=690,fy=700,cx=332,cy=228,k1=-0.3,k2=0.1,p1=0.001,p2=-0.0015,k3=0.01";
  SyntheticCamera(parse(pose + lensText)).groundTruth(0, &lensed);
  const Lens lens = capture::syntheticLens(parse(pose + lensText));
  EXPECT_EQ(lensed.f, 690);
  EXPECT_EQ(lensed.fy, 700);
  EXPECT_EQ(lensed.cx, 332);
  EXPECT_EQ(lensed.cy, 479 - 228);
  EXPECT_EQ(lensed.k[0], -0.3);
  EXPECT_EQ(pinhole.cx, 320);
  EXPECT_EQ(pinhole.cy, 240);
  EXPECT_EQ(pinhole.fy, 700);
  for (int p = 0; p < 8; ++p) {
    EXPECT_NEAR(zero.points[p][0], pinhole.points[p][0], 1e-9) << p;
    EXPECT_NEAR(zero.points[p][1], pinhole.points[p][1], 1e-9) << p;
    // The same pose: the pinhole's centred point over f is the normalised one.
    const double x = (pinhole.points[p][0] - 320) / 700, y = (pinhole.points[p][1] - 240) / 700;
    double xd, yd;
    ASSERT_TRUE(lens_distort(lens, x, y, &xd, &yd));
    EXPECT_NEAR(lensed.points[p][0], 690 * xd + 332, 1e-9) << p;
    EXPECT_NEAR(lensed.points[p][1], 700 * yd + (479 - 228), 1e-9) << p;
  }
  EXPECT_TRUE(lensed.markerVisible);
}

// The rendered marker's outer left side crosses the row of the principal
// point where the lens puts it, to the antialiasing's precision (12 pixels
// off the pinhole's centred position).
TEST(SyntheticLens, PictureEdgesLieWhereTheLensPutsThem) {
  const struct Row {
    const char* name;
    const char* lens;
  } rows[] = {
      {"no lens options", ""},
      {"barrel, principal point off centre", ",cx=332,cy=240,k1=-0.3,k2=0.08"},
      {"pincushion", ",k1=0.25"},
  };
  for (const Row& row : rows) {
    const std::string options = std::string("motion=static,distance=70,tilt=0") + row.lens;
    GroundTruth truth;
    const std::vector<unsigned char> bgr = render(options, &truth);
    const Lens lens = capture::syntheticLens(parse(options));
    // Seen straight from 70 units, the marker point (-12.5, 0) is at the
    // normalised (-12.5 / 70, 0) (the picture's y runs down the rows).
    double xd, yd;
    ASSERT_TRUE(lens_distort(lens, -12.5 / 70, 0, &xd, &yd));
    const double edge = lens.fx * xd + lens.cx;
    const int r = static_cast<int>(lens.cy);
    const auto green = [&](int c) { return static_cast<double>(bgr[(static_cast<size_t>(r) * 640 + c) * 3 + 1]); };
    // Paper (green 228) left of the edge, ink (28) right: the paper's share
    // of the pixels around it adds up to the edge's distance from the
    // first one's left border.
    const int first = static_cast<int>(edge) - 4;
    double found = first - 0.5;
    for (int c = first; c < first + 9; ++c) found += (green(c) - 28) / 200.0;
    // 4 x 4 samples put a vertical edge's coverage in quarters: +-1/8.
    EXPECT_NEAR(found, edge, 0.13) << row.name;
  }
}

// With every lens value at its default the picture is the pinhole's, but
// for the rounding of a different path to the same rays.
TEST(SyntheticLens, NeutralLensRendersThePinholePicture) {
  GroundTruth a, b;
  const std::vector<unsigned char> pinhole = render("motion=static,distance=60,tilt=35,yaw=10", &a);
  const std::vector<unsigned char> neutral = render("motion=static,distance=60,tilt=35,yaw=10,k1=0", &b);
  ASSERT_EQ(pinhole.size(), neutral.size());
  size_t differ = 0;
  int worst = 0;
  for (size_t i = 0; i < pinhole.size(); ++i) {
    const int d = std::abs(pinhole[i] - neutral[i]);
    differ += d != 0;
    worst = std::max(worst, d);
  }
  EXPECT_LE(worst, 2);
  EXPECT_LT(differ, pinhole.size() / 1000);
}

}  // namespace
