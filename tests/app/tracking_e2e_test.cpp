// The arviewer binary with tracking: the marker frame on screen only when
// asked, and the track log's pose columns. Needs an X display (ctest runs
// under xvfb-run).
#include <gtest/gtest.h>
#include <stb_image.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#ifndef ARVIEWER_PATH
#error "ARVIEWER_PATH names the binary under test"
#endif

#include "tests/app/test_support.h"
#include "tests/scratch_dir.h"

namespace {

using viewer_test::haveDisplay;

// Runs the viewer under the test run's sanitizer settings, leak checking included, and
// returns its exit status, or -1 when it did not exit normally.
int runViewer(const std::string& args, std::string* output) {
  viewer_test::ViewerRun run = viewer_test::runBinary(ARVIEWER_PATH, args);
  *output += run.output;
  return run.status;
}

// Yellow is drawn only by the marker frame: the views are tinted red, green
// and blue, and the HUD's text is white, red or green.
long yellowPixels(const std::string& png) {
  int w = 0, h = 0, channels = 0;
  unsigned char* rgb = stbi_load(png.c_str(), &w, &h, &channels, 3);
  if (rgb == nullptr) return -1;
  long count = 0;
  for (long i = 0; i < static_cast<long>(w) * h; ++i) {
    const unsigned char* p = rgb + 3 * i;
    if (p[0] > 200 && p[1] > 200 && p[2] < 80) ++count;
  }
  stbi_image_free(rgb);
  return count;
}

const char kStill[] = "--source synthetic:motion=static,distance=60,tilt=35 --detect --frames 8";

TEST(TrackingEndToEnd, MarkerFrameIsDrawnOnlyWithItsOption) {
  if (!haveDisplay()) GL_TEST_UNAVAILABLE("no X display");
  const test_support::ScratchDir scratch("arviewer-tracking");
  ASSERT_FALSE(scratch.path().empty());
  const std::string dir = scratch.path();
  struct Row {
    const char* name;
    const char* extra;
    bool drawn;
  };
  const Row rows[] = {{"plain", "", false}, {"with the option", " --show-marker-frame", true}};
  for (const Row& r : rows) {
    const std::string png = dir + "/" + (r.drawn ? "frame" : "plain") + ".png";
    std::string output;
    ASSERT_EQ(runViewer(std::string(kStill) + r.extra + " --screenshot '" + png + "'", &output), 0)
        << r.name << "\n" << output;
    const long yellow = yellowPixels(png);
    ASSERT_GE(yellow, 0) << r.name;
    if (r.drawn) {
      EXPECT_GT(yellow, 200) << r.name;
    } else {
      EXPECT_EQ(yellow, 0) << r.name;
    }
  }
}

TEST(TrackingEndToEnd, TrackLogCarriesTheSmoothedCameraAndTheTrueOne) {
  if (!haveDisplay()) GL_TEST_UNAVAILABLE("no X display");
  const test_support::ScratchDir scratch("arviewer-tracking");
  ASSERT_FALSE(scratch.path().empty());
  const std::string csv = scratch.file("track.csv");
  std::string output;
  ASSERT_EQ(runViewer(std::string(kStill) + " --track-log '" + csv + "'", &output), 0) << output;

  std::ifstream in(csv);
  std::string header, line, last;
  ASSERT_TRUE(std::getline(in, header));
  long rows = 0;
  while (std::getline(in, line)) {
    last = line;
    ++rows;
  }
  EXPECT_EQ(rows, 8);
  const std::vector<std::string> names = viewer_test::csvFields(header);
  const std::vector<std::string> values = viewer_test::csvFields(last);
  ASSERT_EQ(names.size(), values.size());
  const auto column = [&](const std::string& name) -> std::string {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return values[i];
    }
    ADD_FAILURE() << "no column " << name;
    return "";
  };
  ASSERT_FALSE(column("f").empty());
  EXPECT_NEAR(std::stod(column("f")), 700.0, 70.0);
  EXPECT_EQ(std::stod(column("gt_f")), 700.0);
  // The depth of the marker's origin: 60 units away. The focal length fixed
  // from the first frame's whole-pixel corners leaves its error in the depth:
  // 5.8 % (3.5 units) on this picture, within 7 %.
  EXPECT_NEAR(std::stod(column("t2")), std::stod(column("gt_t2")), 0.07 * 60.0);
  EXPECT_NEAR(std::stod(column("gt_t2")), 60.0, 1e-6);
  EXPECT_NEAR(std::stod(column("r0")), std::stod(column("gt_r0")), 0.05);
}

}  // namespace
