// The synthetic camera's scripted events, on literal expectations: the cut
// jumps at its frame, the tremor's rotation is its sinusoid, the swing is
// still before and after its sweep, and a finger over a corner changes the
// picture near that corner only and leaves the ground truth as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/marker_geometry.h"
#include "common/rotation3.h"
#include "platform/synthetic_camera.h"

namespace {

using capture::GroundTruth;
using capture::SyntheticCamera;
using capture::SyntheticOptions;

constexpr double kPi = 3.14159265358979323846;

SyntheticOptions parse(const std::string& text) {
  SyntheticOptions o;
  std::string error;
  EXPECT_TRUE(capture::parseSyntheticOptions(text, &o, &error)) << text << ": " << error;
  return o;
}

GroundTruth truthAt(const SyntheticCamera& camera, long frame) {
  GroundTruth t;
  camera.groundTruth(frame, &t);
  return t;
}

std::vector<double> pose(const GroundTruth& t) {
  std::vector<double> v(t.r, t.r + 9);
  v.insert(v.end(), t.t, t.t + 3);
  return v;
}

// The angle of R_a^T R_b, degrees.
double angleBetween(const GroundTruth& a, const GroundTruth& b) {
  double D[9];
  mat3_transpose_multiply(a.r, b.r, D);
  return mat3_rotation_angle(D) * 180 / kPi;
}

TEST(SyntheticEvents, OptionsParseAndRefuse) {
  EXPECT_EQ(parse("motion=cut").motion, capture::SyntheticMotion::Cut);
  EXPECT_EQ(parse("motion=tremor").motion, capture::SyntheticMotion::Tremor);
  EXPECT_EQ(parse("motion=swing").motion, capture::SyntheticMotion::Swing);
  EXPECT_EQ(parse("").cover, -1);
  EXPECT_EQ(parse("cover=2").cover, 2);
  EXPECT_EQ(parse("cover=none").cover, -1);
  EXPECT_NE(capture::describeSyntheticOptions(parse("motion=swing,cover=1")).find("motion swing"), std::string::npos);
  EXPECT_NE(capture::describeSyntheticOptions(parse("cover=1")).find("finger over corner 1"), std::string::npos);
  for (const char* bad : {"cover=4", "cover=-1", "cover=", "cover=1.0", "cover=01"}) {
    SyntheticOptions o;
    std::string error;
    EXPECT_FALSE(capture::parseSyntheticOptions(bad, &o, &error)) << bad;
    EXPECT_NE(error.find("cover"), std::string::npos) << bad << " -> " << error;
  }
}

TEST(SyntheticEvents, EventFramesOfEachMotion) {
  struct Row {
    const char* options;
    bool has;
    long moveFrom, arrival;
    double period;
  } rows[] = {
      {"motion=cut", true, 60, 60, 0},
      {"motion=cut,fps=25", true, 50, 50, 0},
      {"motion=swing", true, 31, 45, 0},
      {"motion=swing,fps=20", true, 21, 30, 0},
      {"motion=tremor", true, -1, -1, 6},
      {"motion=tremor,fps=60", true, -1, -1, 12},
      {"motion=static", false, -1, -1, 0},
      {"motion=orbit", false, -1, -1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.options);
    capture::SyntheticEvent e;
    EXPECT_EQ(capture::syntheticEvent(parse(row.options), &e), row.has);
    EXPECT_EQ(e.moveFrom, row.moveFrom);
    EXPECT_EQ(e.arrival, row.arrival);
    EXPECT_DOUBLE_EQ(e.periodFrames, row.period);
  }
}

TEST(SyntheticEvents, CutJumpsThirteenUnitsRightBetweenFrames59And60) {
  const SyntheticCamera cut(parse("motion=cut,distance=80,tilt=20"));
  const SyntheticCamera still(parse("motion=static,distance=80,tilt=20"));
  const GroundTruth base = truthAt(still, 0);
  for (long frame : {0L, 1L, 30L, 59L}) EXPECT_EQ(pose(truthAt(cut, frame)), pose(base)) << frame;
  for (long frame : {60L, 61L, 100L, 1000L}) {
    SCOPED_TRACE(frame);
    const GroundTruth t = truthAt(cut, frame);
    EXPECT_EQ(std::vector<double>(t.r, t.r + 9), std::vector<double>(base.r, base.r + 9));
    EXPECT_EQ(t.t[0], base.t[0] + 13);
    EXPECT_EQ(t.t[1], base.t[1]);
    EXPECT_EQ(t.t[2], base.t[2]);
    // Every point moves right in the picture by about f 13 / depth.
    for (int p = 0; p < marker::kPointCount; ++p) {
      const double depth = t.r[6] * marker::kPointX[p] + t.r[7] * marker::kPointY[p] + t.t[2];
      EXPECT_NEAR(t.points[p][0] - truthAt(cut, 59).points[p][0], 700 * 13 / depth, 1e-9) << p;
      EXPECT_EQ(t.points[p][1], truthAt(cut, 59).points[p][1]) << p;
    }
    EXPECT_TRUE(t.markerVisible);
  }
}

TEST(SyntheticEvents, TremorTurnsTheCameraAboutItsVerticalAxisByTheSinusoid) {
  const SyntheticCamera tremor(parse("motion=tremor,distance=80,tilt=30"));
  const GroundTruth base = truthAt(SyntheticCamera(parse("motion=static,distance=80,tilt=30")), 0);
  // Frame k: 0.5 sin(2 pi k / 6) degrees about the camera's y axis, R = Ry R_base.
  for (long frame = 0; frame < 13; ++frame) {
    SCOPED_TRACE(frame);
    const GroundTruth t = truthAt(tremor, frame);
    double E[9], w[3];
    double baseT[9];
    mat3_transpose(base.r, baseT);
    mat3_multiply(t.r, baseT, E);
    mat3_rotation_vector(E, w);
    EXPECT_NEAR(w[0], 0, 1e-12);
    EXPECT_NEAR(w[1] * 180 / kPi, 0.5 * std::sin(2 * kPi * frame / 6.0), 1e-9);
    EXPECT_NEAR(w[2], 0, 1e-12);
    // The camera stays where it was: -R^T T is the base's centre.
    for (int k = 0; k < 3; ++k) {
      const double c = -(t.r[k] * t.t[0] + t.r[3 + k] * t.t[1] + t.r[6 + k] * t.t[2]);
      const double cb = -(base.r[k] * base.t[0] + base.r[3 + k] * base.t[1] + base.r[6 + k] * base.t[2]);
      EXPECT_NEAR(c, cb, 1e-9);
    }
  }
  EXPECT_NEAR(angleBetween(truthAt(tremor, 6), base), 0, 1e-6);
  EXPECT_NEAR(angleBetween(truthAt(tremor, 1), truthAt(tremor, 2)), 0, 1e-6);  // sin 60 = sin 120
}

TEST(SyntheticEvents, SwingSweepsFortyDegreesThenHoldsStill) {
  const SyntheticCamera swing(parse("motion=swing,distance=70,tilt=30"));
  const GroundTruth start = truthAt(swing, 0);
  const GroundTruth end = truthAt(SyntheticCamera(parse("motion=static,distance=70,tilt=30,yaw=40")), 0);
  for (long frame : {1L, 15L, 30L}) EXPECT_EQ(pose(truthAt(swing, frame)), pose(start)) << frame;
  EXPECT_NE(pose(truthAt(swing, 31)), pose(start));
  for (long frame : {45L, 46L, 60L, 200L}) {
    const GroundTruth t = truthAt(swing, frame);
    EXPECT_EQ(pose(t), pose(truthAt(swing, 45))) << frame;
    EXPECT_NEAR(angleBetween(t, end), 0, 1e-6) << frame;
  }
  EXPECT_NE(pose(truthAt(swing, 44)), pose(truthAt(swing, 45)));
  // The sweep, 40 (x - sin(pi x) / pi) degrees of yaw at x = (frame - 30) /
  // 15: a turn about the sheet's normal, its speed growing to the last
  // step's and zero after it.
  double last = 0;
  for (long frame = 31; frame <= 45; ++frame) {
    const double x = (frame - 30) / 15.0;
    const double yaw = angleBetween(start, truthAt(swing, frame));
    EXPECT_NEAR(yaw, 40 * (x - std::sin(kPi * x) / kPi), 1e-6) << frame;
    EXPECT_GT(yaw - last, 0) << frame;
    last = yaw;
  }
  EXPECT_NEAR(angleBetween(truthAt(swing, 44), truthAt(swing, 45)), 40 * (1 / 15.0 + std::sin(kPi / 15) / kPi), 1e-6);
  EXPECT_EQ(angleBetween(truthAt(swing, 45), truthAt(swing, 46)), 0);
}

struct CoverCase {
  const char* name;
  const char* options;
  int corner;
};

const CoverCase kCoverCases[] = {
    {"face-on, corner 1", "motion=static,distance=70,tilt=0", 1},
    {"face-on, corner 3", "motion=static,distance=70,tilt=0", 3},
    {"tilted and turned, corner 0", "motion=static,distance=60,tilt=40,yaw=25", 0},
    {"tilted, corner 2, with noise", "motion=static,distance=80,tilt=35,noise=3", 2},
    {"through a lens, corner 1", "motion=static,distance=60,tilt=35,k1=-0.3,k2=0.1", 1},
};

TEST(SyntheticEvents, FingerChangesThePictureNearItsCornerOnlyAndNotTheTruth) {
  for (const CoverCase& c : kCoverCases) {
    SCOPED_TRACE(c.name);
    const SyntheticOptions plain = parse(c.options);
    SyntheticOptions covered = plain;
    covered.cover = c.corner;
    SyntheticCamera a(plain), b(covered);
    std::vector<unsigned char> pa(a.frameBytes()), pb(b.frameBytes());
    GroundTruth ta, tb;
    ASSERT_TRUE(a.render(0, pa.data(), pa.size(), &ta));
    ASSERT_TRUE(b.render(0, pb.data(), pb.size(), &tb));
    EXPECT_EQ(pose(ta), pose(tb));
    for (int p = 0; p < marker::kPointCount; ++p) {
      EXPECT_EQ(ta.points[p][0], tb.points[p][0]);
      EXPECT_EQ(ta.points[p][1], tb.points[p][1]);
    }
    // Outer corner k's neighbours are k + 1 and k + 3 (mod 4); the sides
    // 0-1 and 2-3 are 25 units long, 1-2 and 3-0 15.
    const int k = c.corner;
    const int neighbours[2] = {(k + 1) % 4, (k + 3) % 4};
    const auto sideUnits = [&](int nb) { return k / 2 == nb / 2 ? 25.0 : 15.0; };
    const double* corner = tb.points[k];
    double scale = 0;  // the larger of the pixels per unit along the two sides
    for (int nb : neighbours)
      scale = std::max(scale, std::hypot(tb.points[nb][0] - corner[0], tb.points[nb][1] - corner[1]) / sideUnits(nb));
    const int W = plain.width, H = plain.height;
    const auto differs = [&](int col, int row) {
      const size_t i = (static_cast<size_t>(row) * W + col) * 3;
      return pa[i] != pb[i] || pa[i + 1] != pb[i + 1] || pa[i + 2] != pb[i + 2];
    };
    // The bar reaches under 9 units from the corner; perspective may
    // stretch that by a fifth.
    long changed = 0, farChanged = 0;
    for (int r = 0; r < H; ++r)
      for (int col = 0; col < W; ++col) {
        if (!differs(col, r)) continue;
        ++changed;
        if (std::hypot(col - corner[0], r - corner[1]) > 11 * scale) ++farChanged;
      }
    EXPECT_GT(changed, 300);
    EXPECT_EQ(farChanged, 0);
    // Around every other point (7 x 7 pixels) the picture is the plain one.
    for (int p = 0; p < marker::kPointCount; ++p) {
      if (p == k) continue;
      const int pc = static_cast<int>(std::lround(tb.points[p][0]));
      const int pr = static_cast<int>(std::lround(tb.points[p][1]));
      for (int r = pr - 3; r <= pr + 3; ++r)
        for (int col = pc - 3; col <= pc + 3; ++col) EXPECT_FALSE(differs(col, r)) << "near point " << p;
    }
    // The corner and the sides 1.5 units from it are skin (red above green
    // above blue, neither ink nor paper); 4 units along, the marker shows.
    const auto skin = [&](double col, double row) {
      const size_t i = (static_cast<size_t>(std::lround(row)) * W + static_cast<size_t>(std::lround(col))) * 3;
      return pb[i + 2] > pb[i + 1] + 25 && pb[i + 1] > pb[i] + 15;
    };
    EXPECT_TRUE(skin(corner[0], corner[1]));
    for (int nb : neighbours) {
      const double* q = tb.points[nb];
      const auto along = [&](double units, double* col, double* row) {
        *col = corner[0] + units / sideUnits(nb) * (q[0] - corner[0]);
        *row = corner[1] + units / sideUnits(nb) * (q[1] - corner[1]);
      };
      double col, row;
      along(1.5, &col, &row);
      EXPECT_TRUE(skin(col, row)) << "1.5 units toward point " << nb;
      along(4, &col, &row);
      EXPECT_FALSE(skin(col, row)) << "4 units toward point " << nb;
      EXPECT_FALSE(differs(static_cast<int>(std::lround(col)), static_cast<int>(std::lround(row))))
          << "4 units toward point " << nb;
    }
  }
}

}  // namespace
