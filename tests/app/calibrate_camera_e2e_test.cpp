// --calibrate-camera end to end: the viewer headless over the synthetic
// camera, the file it writes read back as --camera reads it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/app/test_support.h"
#include "tests/scratch_dir.h"
#include "tracking/camera_file.h"

namespace {

viewer_test::ViewerRun run(const std::string& args) { return viewer_test::runBinary(ARVIEWER_PATH, args); }

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

TEST(CalibrateCamera, HeadlessSurveyWritesTheSyntheticLens) {
  test_support::ScratchDir dir;
  const std::string out = dir.file("camera.yaml");
  // Two frames a second: every frame a new view, the marker all over the frame.
  const viewer_test::ViewerRun r =
      run("--headless --source synthetic:motion=survey,fps=2,noise=2,blur=0.7 --frames 40 --calibrate-camera " + out);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("camera calibrated from"), std::string::npos) << r.output;
  Lens file, lens;
  CameraFileFormat format;
  std::string error;
  ASSERT_TRUE(read_camera_file(out, &file, &format, &error)) << error;
  ASSERT_TRUE(lens_for_frame(file, out, 640, 480, &lens, &error)) << error;
  // The synthetic camera: f = 700, the principal point at (W/2, H/2), no
  // distortion.
  EXPECT_NEAR(lens.fx, 700, 7);
  EXPECT_NEAR(lens.fy, 700, 7);
  EXPECT_NEAR(lens.cx, 320, 4);
  EXPECT_NEAR(lens.cy, 240, 4);
  EXPECT_NEAR(lens.k[kLensK1], 0, 0.03);
}

TEST(CalibrateCamera, HeadlessRecoversASyntheticWebcamLens) {
  test_support::ScratchDir dir;
  const std::string out = dir.file("webcam.yml");
  // k1 = -0.3 and the principal point 12 px off the centre (row 0 at the top,
  // as in a camera file).
  const viewer_test::ViewerRun r = run(
      "--headless --source synthetic:motion=survey,fps=2,noise=2,blur=0.7,k1=-0.3,cx=331.5,cy=227.5 --frames 40 "
      "--calibrate-camera " +
      out);
  ASSERT_EQ(r.status, 0) << r.output;
  Lens file;
  CameraFileFormat format;
  std::string error;
  ASSERT_TRUE(read_camera_file(out, &file, &format, &error)) << error;
  EXPECT_NEAR(file.fx, 700, 5);
  EXPECT_NEAR(file.fy, 700, 5);
  EXPECT_NEAR(file.cx, 331.5, 2);
  EXPECT_NEAR(file.cy, 227.5, 2);
  EXPECT_NEAR(file.k[kLensK1], -0.3, 0.02);
}

TEST(CalibrateCamera, WindowShowsProgressAndWritesAtTheEnd) {
  if (!viewer_test::haveDisplay()) GTEST_SKIP() << "no display";
  test_support::ScratchDir dir;
  const std::string out = dir.file("camera.xml");
  const viewer_test::ViewerRun r =
      run("--source synthetic:motion=survey,fps=2 --frames 30 --model none --calibrate-camera " + out);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Calibrating the camera"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("camera calibrated from"), std::string::npos) << r.output;
  Lens file;
  CameraFileFormat format;
  std::string error;
  ASSERT_TRUE(read_camera_file(out, &file, &format, &error)) << error;
  EXPECT_EQ(format, CameraFileFormat::kOpenCvXml);
  EXPECT_NEAR(file.fx, 700, 7);
}

TEST(CalibrateCamera, RefusesViewsInOneSpotAndWritesNothing) {
  test_support::ScratchDir dir;
  const std::string out = dir.file("camera.xml");
  // The orbit keeps the marker in the middle of the frame.
  const viewer_test::ViewerRun r = run("--headless --source synthetic:fps=2 --frames 20 --calibrate-camera " + out);
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("cannot calibrate"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(out), std::string::npos) << r.output;
  EXPECT_FALSE(exists(out));
}

TEST(CalibrateCamera, OutMustBeAnOpenCvFileName) {
  const viewer_test::ViewerRun r = run("--headless --calibrate-camera camera.txt");
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find("--calibrate-camera"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(".yaml, .yml or .xml"), std::string::npos) << r.output;
}

}  // namespace
