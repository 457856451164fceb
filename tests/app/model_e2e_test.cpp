// The arviewer binary with the helicopter: in one-view mode the model is
// drawn over the marker, only once a marker has been found, standing on the
// sheet on the camera's side. Needs an X display (ctest runs under xvfb-run).
#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#ifndef ARVIEWER_PATH
#error "ARVIEWER_PATH names the binary under test"
#endif

#include "common/marker_geometry.h"
#include "platform/synthetic_camera.h"
#include "tests/app/test_support.h"
#include "tests/importmodel/model_fixtures.h"

namespace {

using viewer_test::haveDisplay;

constexpr int kWindowW = 800, kWindowH = 600;
constexpr int kFrameW = 640, kFrameH = 480;
const char kPose[] = "motion=static,distance=70,tilt=40";

std::string scratchDir() {
  char pattern[] = "/tmp/arviewer-model-XXXXXX";
  const char* dir = mkdtemp(pattern);
  return dir != nullptr ? dir : "/tmp";
}

// In one-view mode the detection view is drawn in red only: a pixel with
// green or blue in it is the model's. Window coordinates, y up.
struct ModelPixels {
  long count = -1;
  double meanX = 0, meanY = 0;
};
ModelPixels modelPixels(const std::string& png) {
  ModelPixels m;
  int w = 0, h = 0, channels = 0;
  unsigned char* rgb = stbi_load(png.c_str(), &w, &h, &channels, 3);
  if (rgb == nullptr) return m;
  m.count = 0;
  for (int row = 0; row < h; ++row) {
    for (int x = 0; x < w; ++x) {
      const unsigned char* p = rgb + 3 * (static_cast<long>(row) * w + x);
      if (p[1] > 8 || p[2] > 8) {
        ++m.count;
        m.meanX += x + 0.5;
        m.meanY += (h - 1 - row) + 0.5;
      }
    }
  }
  if (m.count > 0) {
    m.meanX /= m.count;
    m.meanY /= m.count;
  }
  stbi_image_free(rgb);
  return m;
}

// Where a marker point (X, Y, Z) shows in the window, y up, for the true
// camera: camera point R p + T at pixel (f x / z + W/2, f y / z + H/2).
void windowPoint(const capture::GroundTruth& g, double X, double Y, double Z, double* wx, double* wy) {
  double c[3];
  for (int i = 0; i < 3; ++i) c[i] = g.r[3 * i] * X + g.r[3 * i + 1] * Y + g.r[3 * i + 2] * Z + g.t[i];
  const double px = g.f * c[0] / c[2] + kFrameW / 2;
  const double py = g.f * c[1] / c[2] + kFrameH / 2;
  *wx = (px + 0.5) * kWindowW / kFrameW;
  *wy = (py + 0.5) * kWindowH / kFrameH;
}

int runViewer(const std::string& args, std::string* output) {
  const viewer_test::ViewerRun run = viewer_test::runBinary(ARVIEWER_PATH, args);
  *output = run.output;
  return run.status;
}

TEST(ModelEndToEnd, HelicopterStandsOnTheMarkerOnlyOnceItIsFound) {
  if (!haveDisplay()) GL_TEST_UNAVAILABLE("no X display");
  const std::string dir = scratchDir();
  std::string out;
  const std::string common = std::string("--view one --detect --frames 60 --source synthetic:") + kPose;

  ASSERT_EQ(runViewer(common + " --screenshot '" + dir + "/model.png'", &out), 0) << out;
  EXPECT_NE(out.find("Loading model "), std::string::npos) << out;
  EXPECT_EQ(out.find("Error loading model"), std::string::npos) << out;
  const ModelPixels with = modelPixels(dir + "/model.png");
  ASSERT_EQ(runViewer(common + " --model none --screenshot '" + dir + "/none.png'", &out), 0) << out;
  EXPECT_EQ(out.find("Loading model"), std::string::npos) << out;
  const ModelPixels without = modelPixels(dir + "/none.png");
  EXPECT_EQ(without.count, 0) << "nothing but the red view without a model";
  ASSERT_GT(with.count, 2000) << "the helicopter is drawn";

  capture::SyntheticOptions o;
  std::string error;
  ASSERT_TRUE(capture::parseSyntheticOptions(kPose, &o, &error)) << error;
  capture::GroundTruth g;
  capture::SyntheticCamera(o).groundTruth(0, &g);
  // Its pixels centre on the marker: within the outer rectangle's window box.
  double lo[2] = {1e9, 1e9}, hi[2] = {-1e9, -1e9};
  for (int i = 0; i < 4; ++i) {
    double x, y;
    windowPoint(g, marker::kPointX[i], marker::kPointY[i], 0, &x, &y);
    lo[0] = std::min(lo[0], x), hi[0] = std::max(hi[0], x);
    lo[1] = std::min(lo[1], y), hi[1] = std::max(hi[1], y);
  }
  EXPECT_GT(with.meanX, lo[0]);
  EXPECT_LT(with.meanX, hi[0]);
  EXPECT_GT(with.meanY, lo[1]);
  EXPECT_LT(with.meanY, hi[1]);
  // It stands up toward the camera: its pixels lie from the marker's centre
  // toward where a point above the sheet on the camera's side shows, not
  // toward the mirrored point under the sheet. The camera's centre in marker
  // units is -R^T T.
  const double cameraZ = -(g.r[2] * g.t[0] + g.r[5] * g.t[1] + g.r[8] * g.t[2]);
  const double side = cameraZ > 0 ? 1.0 : -1.0;
  double cx, cy, ux, uy;
  windowPoint(g, 0, 0, 0, &cx, &cy);
  windowPoint(g, 0, 0, side * 9.0, &ux, &uy);
  const double along = (with.meanX - cx) * (ux - cx) + (with.meanY - cy) * (uy - cy);
  EXPECT_GT(along, 0) << "model centre " << with.meanX << ", " << with.meanY << "; marker centre " << cx << ", " << cy
                      << "; above it " << ux << ", " << uy;

  // Regression: the synthetic camera saw the sheet from behind, and a camera
  // in front of the sheet and well above the table showed the helicopter
  // hanging under the marker. Seen so, it rises above the marker's centre in
  // the picture (window y up).
  const char kHigh[] = "motion=static,distance=70,tilt=60,yaw=0";
  ASSERT_EQ(runViewer(std::string("--view one --detect --frames 60 --source synthetic:") + kHigh + " --screenshot '" +
                          dir + "/high.png'",
                      &out),
            0)
      << out;
  const ModelPixels high = modelPixels(dir + "/high.png");
  ASSERT_TRUE(capture::parseSyntheticOptions(kHigh, &o, &error)) << error;
  capture::SyntheticCamera(o).groundTruth(0, &g);
  windowPoint(g, 0, 0, 0, &cx, &cy);
  ASSERT_GT(high.count, 2000);
  EXPECT_GT(high.meanY, cy + 10) << "model centre " << high.meanX << ", " << high.meanY << "; marker centre " << cx
                                 << ", " << cy;
}

// A picture without a marker: detection finds nothing, so the model is not
// drawn at all.
TEST(ModelEndToEnd, NoModelBeforeAMarkerIsFound) {
  if (!haveDisplay()) GL_TEST_UNAVAILABLE("no X display");
  const std::string dir = scratchDir();
  std::vector<unsigned char> grey(static_cast<size_t>(kFrameW) * kFrameH * 3, 128);
  ASSERT_NE(stbi_write_png((dir + "/blank.png").c_str(), kFrameW, kFrameH, 3, grey.data(), kFrameW * 3), 0);
  std::string out;
  ASSERT_EQ(runViewer("--view one --detect --frames 10 --source images:'" + dir + "/blank.png' --screenshot '" + dir +
                          "/blank-shot.png'",
                      &out),
            0)
      << out;
  EXPECT_NE(out.find("Loading model "), std::string::npos) << out;
  EXPECT_EQ(modelPixels(dir + "/blank-shot.png").count, 0);
}

// A model that cannot be read: the loader's two messages, and the viewer
// runs on without it.
TEST(ModelEndToEnd, MissingModelFileRunsWithoutAModel) {
  if (!haveDisplay()) GL_TEST_UNAVAILABLE("no X display");
  const std::string dir = scratchDir();
  std::string out;
  ASSERT_EQ(runViewer(std::string("--view one --detect --frames 20 --model /nonexistent/x.3ds --source synthetic:") +
                          kPose + " --screenshot '" + dir + "/missing.png'",
                      &out),
            0)
      << out;
  EXPECT_NE(out.find("Loading model /nonexistent/x.3ds\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Error loading model file /nonexistent/x.3ds.\n"), std::string::npos) << out;
  EXPECT_EQ(modelPixels(dir + "/missing.png").count, 0);
}

// Every message of a windowed run (the model, its texture, the source, the
// screenshot) goes to standard error: standard output is kept for what a
// user asks for, and once they all went there.
TEST(ModelEndToEnd, WindowedRunWritesNothingOnStandardOutput) {
  if (!haveDisplay()) GL_TEST_UNAVAILABLE("no X display");
  const std::string dir = scratchDir();
  const viewer_test::SplitRun run = viewer_test::runBinarySplit(
      ARVIEWER_PATH, std::string("--view one --detect --frames 5 --source synthetic:") + kPose + " --screenshot '" +
                         dir + "/shot.png'");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  for (const char* message : {"Loading model ", "Loading texture rgb file ", "synthetic camera 640x480",
                              "Screenshot saved to "})
    EXPECT_NE(run.err.find(message), std::string::npos) << message << " on standard error:\n" << run.err;
}

// A 100-unit green cube in a Wavefront file: fitted by default, its 100
// units become the marker's 25, and it covers the marker as the helicopter
// does; at --model-scale 0.05 it is a 5-unit cube, a small part of that.
TEST(ModelEndToEnd, ObjModelFitsTheMarkerUnlessScaled) {
  if (!haveDisplay()) GL_TEST_UNAVAILABLE("no X display");
  const std::string dir = scratchDir();
  model_fixtures::writeFile(dir + "/cube.obj",
                            "mtllib cube.mtl\no cube\n"
                            "v -50 0 -50\nv 50 0 -50\nv 50 0 50\nv -50 0 50\n"
                            "v -50 100 -50\nv 50 100 -50\nv 50 100 50\nv -50 100 50\n"
                            "usemtl green\nf 1 2 3 4\nf 5 8 7 6\nf 1 5 6 2\nf 2 6 7 3\nf 3 7 8 4\nf 4 8 5 1\n");
  model_fixtures::writeFile(dir + "/cube.mtl", "newmtl green\nKa 0.1 0.9 0.2\nKd 0.1 0.9 0.2\n");
  std::string out;
  const std::string common = std::string("--view one --detect --frames 60 --source synthetic:") + kPose + " --model '" +
                             dir + "/cube.obj'";
  ASSERT_EQ(runViewer(common + " --screenshot '" + dir + "/fit.png'", &out), 0) << out;
  EXPECT_NE(out.find("Loading model " + dir + "/cube.obj\n"), std::string::npos) << out;
  ASSERT_EQ(runViewer(common + " --model-scale 0.05 --screenshot '" + dir + "/small.png'", &out), 0) << out;
  const ModelPixels fit = modelPixels(dir + "/fit.png"), small = modelPixels(dir + "/small.png");

  capture::SyntheticOptions o;
  std::string error;
  ASSERT_TRUE(capture::parseSyntheticOptions(kPose, &o, &error)) << error;
  capture::GroundTruth g;
  capture::SyntheticCamera(o).groundTruth(0, &g);
  double lo[2] = {1e9, 1e9}, hi[2] = {-1e9, -1e9};
  for (int i = 0; i < 4; ++i) {
    double x, y;
    windowPoint(g, marker::kPointX[i], marker::kPointY[i], 0, &x, &y);
    lo[0] = std::min(lo[0], x), hi[0] = std::max(hi[0], x);
    lo[1] = std::min(lo[1], y), hi[1] = std::max(hi[1], y);
  }
  // The fitted cube is at least as wide as the marker's picture.
  ASSERT_GT(fit.count, long((hi[0] - lo[0]) * (hi[1] - lo[1]) / 2)) << "the fitted cube covers the marker";
  EXPECT_GT(fit.meanX, lo[0]);
  EXPECT_LT(fit.meanX, hi[0]);
  ASSERT_GT(small.count, 0) << "the scaled cube is drawn";
  // A fifth of the side: about a 25th of the area seen.
  EXPECT_LT(small.count * 10, fit.count) << small.count << " against " << fit.count;
  EXPECT_GT(small.meanX, lo[0]);
  EXPECT_LT(small.meanX, hi[0]);
}

// A model file other than .3ds that cannot be read ends the run before the
// camera starts: status 1, one line naming the file and the reason.
TEST(ModelEndToEnd, BrokenGlbEndsTheRunWithStatusOne) {
  if (!haveDisplay()) GL_TEST_UNAVAILABLE("no X display");
  const std::string dir = scratchDir();
  const std::string bytes = model_fixtures::quadGlbBytes();
  model_fixtures::writeFile(dir + "/cut.glb", bytes.substr(0, bytes.size() / 2));
  std::string out;
  EXPECT_EQ(runViewer(std::string("--view one --frames 5 --source synthetic:") + kPose + " --model '" + dir +
                          "/cut.glb' --screenshot '" + dir + "/cut.png'",
                      &out),
            1)
      << out;
  EXPECT_NE(out.find("Cannot load model " + dir + "/cut.glb: "), std::string::npos) << out;
  EXPECT_EQ(access((dir + "/cut.png").c_str(), F_OK), -1) << "no run, no screenshot";
}

}  // namespace
