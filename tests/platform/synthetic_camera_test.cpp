// The synthetic camera: its ground truth against the camera relation, the
// rendered picture against its ground truth, the identification's labelling,
// options, determinism and the device's grab semantics.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/marker_geometry.h"
#include "platform/capture.h"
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

struct Pose {
  const char* name;
  const char* options;
  long frame;
};

const Pose kPoses[] = {
    {"still 60 tilted 35", "motion=static,distance=60,tilt=35", 0},
    {"still 150 tilted 35", "motion=static,distance=150,tilt=35", 0},
    {"still tilt 5", "motion=static,distance=80,tilt=5", 0},
    {"yawed and rolled", "motion=static,distance=90,tilt=30,yaw=130,roll=-40", 0},
    {"orbit start", "", 0},
    {"orbit later", "", 417},
    {"orbit far", "", 1234},
    {"shake", "motion=shake,seed=3", 77},
    {"other size and f", "size=320x240,f=350,motion=static,tilt=25,yaw=60", 0},
};

// The camera relation written out: pixel (f x / w + W/2, f y / w + H/2).
void project(const GroundTruth& t, int W, int H, double X, double Y, double* col, double* row) {
  const double x = t.r[0] * X + t.r[1] * Y + t.t[0];
  const double y = t.r[3] * X + t.r[4] * Y + t.t[1];
  const double w = t.r[6] * X + t.r[7] * Y + t.t[2];
  *col = t.f * x / w + W / 2.0;
  *row = t.f * y / w + H / 2.0;
}

TEST(SyntheticGroundTruth, FrontalPoseHasKnownCorners) {
  // Straight above at 70 units: column 320 + 10 X, row 240 - 10 Y.
  SyntheticCamera cam(parse("motion=static,distance=70,tilt=0"));
  GroundTruth t;
  cam.groundTruth(0, &t);
  for (int p = 0; p < marker::kPointCount; ++p) {
    EXPECT_NEAR(t.points[p][0], 320 + 10 * marker::kPointX[p], 1e-9) << p;
    EXPECT_NEAR(t.points[p][1], 240 - 10 * marker::kPointY[p], 1e-9) << p;
  }
  EXPECT_NEAR(t.t[2], 70, 1e-9);
  EXPECT_TRUE(t.markerVisible);
}

TEST(SyntheticGroundTruth, PosesAreRotationsOnThePrintedSideAndCornersFollowTheRelation) {
  for (const Pose& pose : kPoses) {
    SCOPED_TRACE(pose.name);
    SyntheticOptions o = parse(pose.options);
    SyntheticCamera cam(o);
    GroundTruth t;
    cam.groundTruth(pose.frame, &t);
    EXPECT_EQ(t.frameNumber, pose.frame);
    EXPECT_DOUBLE_EQ(t.f, o.focal);
    // R R^T = I and det R = +1.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        double dot = 0;
        for (int k = 0; k < 3; ++k) dot += t.r[3 * i + k] * t.r[3 * j + k];
        EXPECT_NEAR(dot, i == j ? 1 : 0, 1e-12);
      }
    const double* r = t.r;
    const double det = r[0] * (r[4] * r[8] - r[5] * r[7]) - r[1] * (r[3] * r[8] - r[5] * r[6]) + r[2] * (r[3] * r[7] - r[4] * r[6]);
    EXPECT_NEAR(det, 1, 1e-12);
    // Camera centre -R^T T, in the relation's axes (X, Y, -Z): the sheet's
    // (X_s, -Y_s, Z_s). It lies on the printed side (Z_s > 0).
    double C[3];
    for (int k = 0; k < 3; ++k) C[k] = -(r[k] * t.t[0] + r[3 + k] * t.t[1] + r[6 + k] * t.t[2]);
    EXPECT_GT(C[2], 0);
    if (o.motion == capture::SyntheticMotion::Static) {
      const double tilt = o.tilt * kPi / 180, yaw = o.yaw * kPi / 180;
      EXPECT_NEAR(C[0], o.distance * std::sin(tilt) * std::sin(yaw), 1e-9);
      EXPECT_NEAR(-C[1], -o.distance * std::sin(tilt) * std::cos(yaw), 1e-9);
      EXPECT_NEAR(C[2], o.distance * std::cos(tilt), 1e-9);
    }
    for (int p = 0; p < marker::kPointCount; ++p) {
      double col, row;
      project(t, o.width, o.height, marker::kPointX[p], marker::kPointY[p], &col, &row);
      EXPECT_NEAR(t.points[p][0], col, 0.25) << "point " << p;
      EXPECT_NEAR(t.points[p][1], row, 0.25) << "point " << p;
    }
    EXPECT_TRUE(t.markerVisible);
  }
}

// --- the picture --------------------------------------------------------------

struct Frame {
  int W, H;
  std::vector<unsigned char> bgr;
  // Green channel, bilinear between pixel centres (pixel c is at coordinate c).
  double at(double col, double row) const {
    const int c0 = std::clamp(static_cast<int>(std::floor(col)), 0, W - 2);
    const int r0 = std::clamp(static_cast<int>(std::floor(row)), 0, H - 2);
    const double tx = col - c0, ty = row - r0;
    auto g = [&](int c, int r) { return static_cast<double>(bgr[(static_cast<size_t>(r) * W + c) * 3 + 1]); };
    return (g(c0, r0) * (1 - tx) + g(c0 + 1, r0) * tx) * (1 - ty) + (g(c0, r0 + 1) * (1 - tx) + g(c0 + 1, r0 + 1) * tx) * ty;
  }
};

Frame render(const SyntheticOptions& o, long frame, GroundTruth* t) {
  SyntheticCamera cam(o);
  Frame f{o.width, o.height, std::vector<unsigned char>(cam.frameBytes())};
  EXPECT_TRUE(cam.render(frame, f.bgr.data(), f.bgr.size(), t));
  return f;
}

// Regression: the camera used to view the sheet from behind, a mirror image
// of what a physical camera sees. Seen from in front of the bottom edge and
// above the table, the near edge is at the bottom of the picture (low
// memory-order rows) and longer than the far edge, and the hole is on the
// left; the picture's rows agree with the ground truth's.
TEST(SyntheticPicture, FrameIsWhatAnUprightCameraInFrontOfTheSheetSees) {
  for (const char* options : {"motion=static,distance=80,tilt=60,yaw=0", "motion=static,distance=100,tilt=45,yaw=0"}) {
    SCOPED_TRACE(options);
    GroundTruth t;
    const Frame f = render(parse(options), 0, &t);
    // The sheet's bottom edge as printed (Y_s = -7.5) holds outer corners 0
    // and 1 (marker Y = +7.5, the sheet's -Y), the far edge corners 2 and 3.
    const double nearRow = (t.points[0][1] + t.points[1][1]) / 2, farRow = (t.points[2][1] + t.points[3][1]) / 2;
    EXPECT_LT(nearRow, farRow);
    const double nearLength = std::hypot(t.points[1][0] - t.points[0][0], t.points[1][1] - t.points[0][1]);
    const double farLength = std::hypot(t.points[2][0] - t.points[3][0], t.points[2][1] - t.points[3][1]);
    EXPECT_GT(nearLength, farLength * 1.1);
    EXPECT_LT(t.points[0][0], t.points[1][0]);  // the hole's side on the left
    // In the picture: the hole's centre is bright, the same spot mirrored
    // about the marker's centre column is ink.
    double holeCol = 0, holeRow = 0, centreCol = 0;
    for (int p = 4; p < 8; ++p) {
      holeCol += t.points[p][0] / 4;
      holeRow += t.points[p][1] / 4;
    }
    for (int p = 0; p < 4; ++p) centreCol += t.points[p][0] / 4;
    EXPECT_LT(holeCol, centreCol);
    EXPECT_GT(f.at(holeCol, holeRow), 150);
    EXPECT_LT(f.at(2 * centreCol - holeCol, holeRow), 80);
  }
}

TEST(SyntheticPicture, EdgesLieWhereTheCornersSay) {
  const double paper = 228, ink = 28, mid = (paper + ink) / 2;
  for (const Pose& pose : kPoses) {
    SCOPED_TRACE(pose.name);
    GroundTruth t;
    Frame f = render(parse(pose.options), pose.frame, &t);
    for (int quad = 0; quad < 2; ++quad) {
      const double(*q)[2] = &t.points[quad * 4];
      double cx = 0, cy = 0;
      for (int i = 0; i < 4; ++i) cx += q[i][0] / 4, cy += q[i][1] / 4;
      for (int e = 0; e < 4; ++e) {
        const double* a = q[e];
        const double* b = q[(e + 1) % 4];
        double nx = -(b[1] - a[1]), ny = b[0] - a[0];
        const double len = std::hypot(nx, ny);
        nx /= len, ny /= len;
        // Orient the normal toward the black side: inward for the outer
        // rectangle, outward for the hole.
        const double toCentre = (cx - a[0]) * nx + (cy - a[1]) * ny;
        if ((toCentre < 0) == (quad == 0)) nx = -nx, ny = -ny;
        for (double s : {0.3, 0.5, 0.7}) {
          const double px = a[0] + s * (b[0] - a[0]), py = a[1] + s * (b[1] - a[1]);
          EXPECT_LT(f.at(px + 2.5 * nx, py + 2.5 * ny), 40) << "black side of edge " << quad << "/" << e;
          EXPECT_GT(f.at(px - 2.5 * nx, py - 2.5 * ny), 215) << "white side of edge " << quad << "/" << e;
          // Where the picture crosses half-way between paper and ink.
          double crossing = 99;
          for (double d = -2; d < 2; d += 0.01)
            if (f.at(px + d * nx, py + d * ny) >= mid && f.at(px + (d + 0.01) * nx, py + (d + 0.01) * ny) < mid) {
              crossing = d + 0.005;
              break;
            }
          EXPECT_NEAR(crossing, 0, 0.25) << "edge " << quad << "/" << e << " at " << s;
        }
      }
    }
  }
}

// --- the identification's labelling ------------------------------------------------

struct Pt {
  double x, y;
};

Pt diagonalsCross(const Pt q[4]) {
  // Lines q3-q1 and q0-q2.
  const Pt a = q[3], b = q[1], c = q[0], d = q[2];
  const double den = (a.x - b.x) * (c.y - d.y) - (a.y - b.y) * (c.x - d.x);
  const double s = ((a.x - c.x) * (c.y - d.y) - (a.y - c.y) * (c.x - d.x)) / den;
  return {a.x + s * (b.x - a.x), a.y + s * (b.y - a.y)};
}

// The outer corners in hull order (counter-clockwise with x = column and
// y = row), starting at index `start`.
void hullOrder(const double pts[4][2], int start, Pt out[4]) {
  Pt c{0, 0};
  for (int i = 0; i < 4; ++i) c.x += pts[i][0] / 4, c.y += pts[i][1] / 4;
  int idx[4] = {0, 1, 2, 3};
  std::sort(idx, idx + 4, [&](int a, int b) {
    return std::atan2(pts[a][1] - c.y, pts[a][0] - c.x) < std::atan2(pts[b][1] - c.y, pts[b][0] - c.x);
  });
  for (int i = 0; i < 4; ++i) out[i] = {pts[idx[(start + i) % 4]][0], pts[idx[(start + i) % 4]][1]};
}

// The ordering steps of the marker identification: start at the second of the
// outer corners on the hole's side, inner corners from the one nearest it.
bool label(const Pt outer[4], const Pt inner[4], Pt result[8]) {
  const Pt oc = diagonalsCross(outer), ic = diagonalsCross(inner);
  const Pt d{ic.x - oc.x, ic.y - oc.y};
  auto dot = [&](Pt v) { return (v.x - oc.x) * d.x + (v.y - oc.y) * d.y; };
  int i = 0;
  while (i < 3 && !(dot(outer[i]) > 0)) ++i;
  if (i == 3) return false;
  const int s = dot(outer[(i + 1) % 4]) > 0 ? i + 1 : i;
  for (int j = 0; j < 4; ++j) result[j] = outer[(s + j) % 4];
  int k = 0;
  double best = 1e300;
  for (int j = 0; j < 4; ++j) {
    const double dd = std::pow(inner[j].x - result[0].x, 2) + std::pow(inner[j].y - result[0].y, 2);
    if (dd < best) best = dd, k = j;
  }
  for (int j = 0; j < 4; ++j) result[4 + j] = inner[(k + j) % 4];
  return true;
}

void expectModelOrder(const GroundTruth& t, const std::string& what) {
  Pt outer[4], inner[4], result[8];
  const double(*in)[2] = &t.points[4];
  for (int start = 0; start < 4; ++start) {
    hullOrder(t.points, start, outer);
    hullOrder(in, start, inner);
    ASSERT_TRUE(label(outer, inner, result)) << what;
    for (int p = 0; p < 8; ++p) {
      ASSERT_NEAR(result[p].x, t.points[p][0], 1e-9) << what << " point " << p << " hull start " << start;
      ASSERT_NEAR(result[p].y, t.points[p][1], 1e-9) << what << " point " << p << " hull start " << start;
    }
  }
}

TEST(SyntheticGroundTruth, IdentificationLabelsEveryGeneratedPoseInModelOrder) {
  for (const Pose& pose : kPoses) {
    GroundTruth t;
    SyntheticCamera(parse(pose.options)).groundTruth(pose.frame, &t);
    expectModelOrder(t, pose.name);
  }
  // Two whole orbits and a long hand-held take: always visible, always in order.
  SyntheticCamera orbit(parse(""));
  SyntheticCamera shake(parse("motion=shake,seed=9,tilt=40,distance=60"));
  for (long frame = 0; frame < 2400; frame += 7) {
    GroundTruth t;
    orbit.groundTruth(frame, &t);
    EXPECT_TRUE(t.markerVisible) << "orbit frame " << frame;
    expectModelOrder(t, "orbit frame " + std::to_string(frame));
    shake.groundTruth(frame, &t);
    EXPECT_TRUE(t.markerVisible) << "shake frame " << frame;
    expectModelOrder(t, "shake frame " + std::to_string(frame));
  }
}

// --- options --------------------------------------------------------------------------

TEST(SyntheticOptions, ParsesEveryKey) {
  SyntheticOptions o = parse(
      "noise=4,blur=1.5,motion=shake,size=320x200,seed=42,f=650,distance=150,tilt=35,yaw=-20,roll=10,fps=15");
  EXPECT_EQ(o.noise, 4);
  EXPECT_EQ(o.blur, 1.5);
  EXPECT_EQ(o.motion, capture::SyntheticMotion::Shake);
  EXPECT_EQ(o.width, 320);
  EXPECT_EQ(o.height, 200);
  EXPECT_TRUE(o.sizeGiven);
  EXPECT_EQ(o.seed, 42u);
  EXPECT_EQ(o.focal, 650);
  EXPECT_EQ(o.distance, 150);
  EXPECT_EQ(o.tilt, 35);
  EXPECT_EQ(o.yaw, -20);
  EXPECT_EQ(o.roll, 10);
  EXPECT_EQ(o.fps, 15);
  SyntheticOptions d = parse("");
  EXPECT_EQ(d.width, 640);
  EXPECT_EQ(d.height, 480);
  EXPECT_EQ(d.focal, 700);
  EXPECT_EQ(d.fps, 30);
  EXPECT_EQ(d.motion, capture::SyntheticMotion::Orbit);
}

TEST(SyntheticOptions, RejectsBadOptionsNamingThem) {
  struct Row {
    const char* text;
    const char* mentioned;
  } rows[] = {
      {"colour=red", "unknown option \"colour\""},
      {"noise=abc", "noise"},
      {"noise=-1", "noise"},
      {"noise=4x", "noise"},
      {"blur=", "blur"},
      {"motion=spin", "motion"},
      {"size=640", "size"},
      {"size=640x", "size"},
      {"size=0x480", "size"},
      {"size=-640x480", "size"},
      {"size=99999x480", "size"},
      {"seed=-3", "seed"},
      {"seed=1.5", "seed"},
      {"f=0", "f"},
      {"fps=0", "fps"},
      {"tilt=90", "tilt"},
      {"distance=nan", "distance"},
      {"noise", "no value"},
      {"noise=1,,blur=1", "empty option"},
      {"noise=1,", "empty option"},
  };
  for (const Row& row : rows) {
    SyntheticOptions o;
    o.noise = 3;
    std::string error;
    EXPECT_FALSE(capture::parseSyntheticOptions(row.text, &o, &error)) << row.text;
    EXPECT_NE(error.find(row.mentioned), std::string::npos) << row.text << " -> " << error;
    EXPECT_EQ(o.noise, 3) << "options changed by a failed parse: " << row.text;
  }
}

TEST(SyntheticOptions, FactoryAnswersNullWithTheErrorForBadSources) {
  struct Row {
    const char* source;
    const char* mentioned;
  } rows[] = {
      {"synthetic:noise=loud", "noise"},
      {"synthetic:bogus=1", "bogus"},
      {"synthetical", "unknown capture source"},
      {"webcam", "unknown capture source"},
  };
  for (const Row& row : rows) {
    capture::CaptureConfig config;
    config.source = row.source;
    std::string error;
    EXPECT_EQ(capture::createCaptureDevice(config, &error), nullptr) << row.source;
    EXPECT_NE(error.find(row.mentioned), std::string::npos) << row.source << " -> " << error;
  }
}

// --- determinism ---------------------------------------------------------------------------

TEST(SyntheticPicture, SameSeedAndFrameGiveTheSameBytes) {
  const SyntheticOptions o = parse("noise=6,blur=1,motion=shake,seed=5,size=160x120,f=175");
  GroundTruth a, b;
  Frame f1 = render(o, 12, &a);
  Frame f2 = render(o, 12, &b);
  EXPECT_EQ(f1.bgr, f2.bgr);
  EXPECT_EQ(std::vector<double>(a.r, a.r + 9), std::vector<double>(b.r, b.r + 9));
  SyntheticOptions other = o;
  other.seed = 6;
  EXPECT_NE(render(other, 12, nullptr).bgr, f1.bgr) << "the seed must change the noise";
  EXPECT_NE(render(o, 13, nullptr).bgr, f1.bgr) << "the noise must change per frame";
}

TEST(SyntheticPicture, NoiseHasTheRequestedSpread) {
  // Paper pixels of the frontal picture: their spread is the added noise.
  for (double sigma : {4.0, 8.0}) {
    SyntheticOptions o = parse("motion=static,tilt=0,distance=60");
    o.noise = sigma;
    GroundTruth t;
    Frame f = render(o, 0, &t);
    double sum = 0, sum2 = 0;
    int n = 0;
    // The hole's middle, 40 x 40 pixels.
    const int c0 = static_cast<int>((t.points[4][0] + t.points[5][0]) / 2) - 20;
    const int r0 = static_cast<int>((t.points[4][1] + t.points[7][1]) / 2) - 20;
    for (int r = r0; r < r0 + 40; ++r)
      for (int c = c0; c < c0 + 40; ++c) {
        const double v = f.bgr[(static_cast<size_t>(r) * f.W + c) * 3 + 1];
        sum += v, sum2 += v * v, ++n;
      }
    const double mean = sum / n, sd = std::sqrt(sum2 / n - mean * mean);
    EXPECT_NEAR(mean, 228, 1.0) << sigma;
    EXPECT_NEAR(sd, sigma, sigma * 0.15) << sigma;
  }
}

TEST(SyntheticPicture, RenderRefusesASmallBuffer) {
  SyntheticCamera cam(parse("size=32x16"));
  std::vector<unsigned char> buf(cam.frameBytes() - 1, 7);
  EXPECT_FALSE(cam.render(0, buf.data(), buf.size(), nullptr));
  EXPECT_FALSE(cam.render(0, nullptr, cam.frameBytes(), nullptr));
  EXPECT_EQ(std::count(buf.begin(), buf.end(), 7), static_cast<long>(buf.size()));
}

// --- the device -------------------------------------------------------------------------------

std::unique_ptr<capture::CaptureDevice> device(const char* source) {
  capture::CaptureConfig config;
  config.source = source;
  std::string error;
  auto d = capture::createCaptureDevice(config, &error);
  EXPECT_NE(d, nullptr) << error;
  return d;
}

TEST(SyntheticDevice, GrabDeliversEachNewFrameOnceWithItsGroundTruth) {
  auto d = device("synthetic:size=64x48,f=70,fps=200,motion=orbit");
  ASSERT_NE(d, nullptr);
  int w = -1, h = -1;
  d->frameSize(&w, &h);
  EXPECT_EQ(w, 0) << "no size before connect";
  EXPECT_EQ(d->connect(1), 0);
  EXPECT_EQ(d->queryLive(-1), 0);
  ASSERT_EQ(d->connect(0), 1);
  d->frameSize(&w, &h);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
  std::vector<unsigned char> frame(64 * 48 * 3);
  unsigned char* planes[1] = {frame.data()};
  EXPECT_EQ(d->grab(planes, -1, 1000), 0) << "not live: nothing to grab";
  ASSERT_EQ(d->setLive(1), 1);
  EXPECT_NE(d->queryLive(-1), 0);
  ASSERT_EQ(d->grab(planes, -1, 5000), 1);
  ASSERT_NE(d->groundTruth(), nullptr);
  const long first = d->groundTruth()->frameNumber;
  // The bytes are those of the headless renderer for the same frame.
  SyntheticOptions o = parse("size=64x48,f=70,fps=200");
  SyntheticCamera cam(o);
  std::vector<unsigned char> expected(cam.frameBytes());
  cam.render(first, expected.data(), expected.size(), nullptr);
  EXPECT_EQ(frame, expected);
  ASSERT_EQ(d->grab(planes, -1, 5000), 1);
  EXPECT_GT(d->groundTruth()->frameNumber, first);
  EXPECT_EQ(d->grab(planes, 0, 100), 0) << "only mode -1 is supported";
  ASSERT_EQ(d->setLive(0), 1);
  EXPECT_EQ(d->queryLive(-1), 0);
  // Whatever was produced before the stop can still be taken once; then
  // there is nothing newer and the grab answers 0 without a frame.
  d->grab(planes, -1, 0);
  std::fill(frame.begin(), frame.end(), 1);
  EXPECT_EQ(d->grab(planes, -1, 200), 0);
  EXPECT_EQ(std::count(frame.begin(), frame.end(), 1), static_cast<long>(frame.size())) << "a failed grab wrote";
  EXPECT_EQ(d->grab(nullptr, -1, 0), 0);
}

TEST(SyntheticDevice, GrabTimesOutWhenNoNewerFrameArrives) {
  // One frame every ten seconds: the first grab gets frame 0, the next one
  // finds nothing newer within its time-out.
  auto d = device("synthetic:size=32x24,f=35,fps=0.1");
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->connect(0), 1);
  ASSERT_EQ(d->setLive(1), 1);
  std::vector<unsigned char> frame(32 * 24 * 3);
  unsigned char* planes[1] = {frame.data()};
  ASSERT_EQ(d->grab(planes, -1, 5000), 1);
  EXPECT_EQ(d->groundTruth()->frameNumber, 0);
  EXPECT_EQ(d->grab(planes, -1, 50), 0);
  EXPECT_NE(d->queryLive(-1), 0);
  EXPECT_NE(d->describe().find("32x24"), std::string::npos);
}

TEST(SyntheticDevice, ConfigSizeIsUsedUnlessTheOptionsGiveOne) {
  capture::CaptureConfig config;
  config.source = "synthetic";
  config.width = 320;
  config.height = 240;
  std::string error;
  auto d = capture::createCaptureDevice(config, &error);
  ASSERT_NE(d, nullptr) << error;
  d->connect(0);
  int w = 0, h = 0;
  d->frameSize(&w, &h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  config.source = "synthetic:size=160x120";
  d = capture::createCaptureDevice(config, &error);
  ASSERT_NE(d, nullptr) << error;
  d->connect(0);
  d->frameSize(&w, &h);
  EXPECT_EQ(w, 160);
  EXPECT_EQ(h, 120);
}

TEST(CaptureFactory, NoCameraIsAClearError) {
  capture::CaptureConfig config;
  config.devicePath = "/nonexistent/video7";
  std::string error;
  EXPECT_EQ(capture::createCaptureDevice(config, &error), nullptr);
  EXPECT_FALSE(error.empty());
}

}  // namespace
