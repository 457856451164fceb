// The real arviewer binary, run as a user would: its exit status, its
// messages and the screenshot it saves. Needs an X display (ctest runs under
// xvfb-run).
#include <gtest/gtest.h>
#include <stb_image.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/app/test_support.h"
#include "tests/scratch_dir.h"

#ifndef ARVIEWER_PATH
#error "ARVIEWER_PATH names the binary under test"
#endif

namespace {

using viewer_test::haveDisplay;
using viewer_test::ViewerRun;

ViewerRun runViewer(const std::string& args) { return viewer_test::runBinary(ARVIEWER_PATH, args); }

struct Image {
  int width = 0, height = 0;
  unsigned char* rgb = nullptr;
  ~Image() { stbi_image_free(rgb); }
  const unsigned char* at(int x, int y) const { return rgb + (static_cast<std::size_t>(y) * width + x) * 3; }
};

struct Box {
  int x0, y0, x1, y1;  // [x0, x1) x [y0, y1), rows from the top
  bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

bool is(const unsigned char* p, int r, int g, int b) { return p[0] == r && p[1] == g && p[2] == b; }

TEST(EndToEnd, SyntheticRunShowsThreeColouredViewsAndTheHud) {
  if (!haveDisplay()) GL_TEST_UNAVAILABLE("no X display");
  const test_support::ScratchDir scratch("arviewer-e2e");
  ASSERT_FALSE(scratch.path().empty());
  const std::string png = scratch.file("out.png");
  const ViewerRun run = runViewer("--source synthetic --frames 30 --screenshot '" + png + "'");
  ASSERT_EQ(run.status, 0) << run.output;

  Image img;
  int channels = 0;
  img.rgb = stbi_load(png.c_str(), &img.width, &img.height, &channels, 3);
  ASSERT_NE(img.rgb, nullptr) << stbi_failure_reason();
  ASSERT_EQ(img.width, 800);
  ASSERT_EQ(img.height, 600);
  const int midX = img.width / 2, midY = img.height / 2;

  // Labels "1", "2", "3" (green text) sit near the top-left corners of the
  // three views: baseline 0.05 of the height below the view's top edge.
  const Box label1 = {0, 14, 16, 36}, label2 = {400, 14, 416, 36}, label3 = {400, 314, 416, 336};

  long lit[3] = {0, 0, 0}, wrong[3] = {0, 0, 0}, labelInk[3] = {0, 0, 0}, total[3] = {0, 0, 0};
  long white = 0, red = 0, green = 0, other = 0;
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      const unsigned char* p = img.at(x, y);
      int view = -1, channel = 0;
      const Box* label = nullptr;
      if (y < midY && x < midX) view = 0, channel = 0, label = &label1;
      if (y < midY && x >= midX) view = 1, channel = 1, label = &label2;
      if (y >= midY && x >= midX) view = 2, channel = 2, label = &label3;
      if (view < 0) {  // bottom-left quarter: black but for the HUD's text
        if (is(p, 255, 255, 255)) ++white;
        else if (is(p, 255, 0, 0)) ++red;
        else if (is(p, 0, 255, 0)) ++green;
        else if (!is(p, 0, 0, 0)) ++other;
        continue;
      }
      ++total[view];
      if (label->contains(x, y) && is(p, 0, 255, 0)) {
        ++labelInk[view];
        continue;
      }
      for (int c = 0; c < 3; ++c) {
        if (c != channel && p[c] != 0) ++wrong[view];
      }
      if (p[channel] > 16) ++lit[view];
    }
  }
  // View 0 (detection off) shows the picture; views 1 and 2 its Sobel edges
  // (the default filters, Luminance and Sobel).
  const char* names[3] = {"top-left (red)", "top-right (green)", "bottom-right (blue)"};
  for (int v = 0; v < 3; ++v) {
    EXPECT_EQ(wrong[v], 0) << names[v] << " has other colours";
    if (v == 0) {
      EXPECT_GT(lit[v], total[v] / 2) << names[v] << " is mostly dark";
    } else {
      EXPECT_GT(lit[v], 200) << names[v] << " shows no edges";
      EXPECT_LT(lit[v], total[v] / 8) << names[v] << " shows more than edges";
    }
    EXPECT_GT(labelInk[v], 5) << names[v] << " lacks its label";
  }
  EXPECT_EQ(other, 0) << "bottom-left quarter holds more than black and the HUD";
  EXPECT_GT(white, 1000) << "panel text";
  EXPECT_GT(red, 50) << "highlighted panel line";
  EXPECT_GT(green, 30) << "frame rate";
}

TEST(EndToEnd, WithoutCameraSaysNoCaptureDeviceAndFails) {
  if (!haveDisplay()) GL_TEST_UNAVAILABLE("no X display");
  struct stat st;
  if (stat("/dev/video0", &st) == 0) GTEST_SKIP() << "this machine has a camera";
  const ViewerRun run = runViewer("--frames 5");
  EXPECT_NE(run.output.find("No Capture Device!"), std::string::npos) << run.output;
  EXPECT_EQ(run.status, 1) << run.output;
}

// Regression: a run that rendered ended with LeakSanitizer reporting Mesa's
// 112 bytes, left behind when closing the display unloaded the driver.
TEST(EndToEnd, RenderingRunExitsWithoutLeakReports) {
  if (!haveDisplay()) GL_TEST_UNAVAILABLE("no X display");
  const ViewerRun run = runViewer("--source synthetic --frames 3 --detect");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output.find("LeakSanitizer"), std::string::npos) << run.output;
}

// Regression: a mistyped source opened the window and then blocked on a
// message box that did not say why.
TEST(EndToEnd, MistypedSourceExitsWithStatus2BeforeAnyWindow) {
  const ViewerRun run = runViewer("--source synthetic:noise=abc");
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_EQ(run.output.rfind("arviewer: --source: ", 0), 0u) << run.output;
  EXPECT_EQ(run.output.find("No Capture Device!"), std::string::npos) << run.output;
}

// Regression: the message box said only "No Capture Device!"; the reason
// came after it, once the box had been dismissed.
TEST(EndToEnd, SourceThatCannotStartSaysWhyInTheBox) {
  if (!haveDisplay()) GL_TEST_UNAVAILABLE("no X display");
  const ViewerRun run = runViewer("--device /dev/arv-no-such-camera --frames 3");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("Error!: No Capture Device!\n/dev/arv-no-such-camera: No such file or directory"),
            std::string::npos)
      << run.output;
}

// Regression: a screenshot into a folder that does not exist failed only
// after the whole run.
TEST(EndToEnd, ScreenshotIntoAMissingFolderFailsAtStart) {
  const ViewerRun run = runViewer("--source synthetic --frames 100000 --screenshot /nonexistent-arv-dir/shot.png");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("arviewer: --screenshot: the folder '/nonexistent-arv-dir' does not exist; make it first or "
                                 "write elsewhere"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("synthetic camera"), std::string::npos) << "the source was opened: " << run.output;
}

TEST(EndToEnd, ViewOneShowsTheDetectionViewAloneWithoutTheHud) {
  if (!haveDisplay()) GL_TEST_UNAVAILABLE("no X display");
  const test_support::ScratchDir scratch("arviewer-e2e");
  ASSERT_FALSE(scratch.path().empty());
  const std::string png = scratch.file("one.png");
  const ViewerRun run = runViewer("--source synthetic --frames 3 --view one --screenshot '" + png + "'");
  ASSERT_EQ(run.status, 0) << run.output;
  Image img;
  int channels = 0;
  img.rgb = stbi_load(png.c_str(), &img.width, &img.height, &channels, 3);
  ASSERT_NE(img.rgb, nullptr) << stbi_failure_reason();
  long lit[4] = {0, 0, 0, 0}, other = 0;
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      const unsigned char* p = img.at(x, y);
      if (p[1] != 0 || p[2] != 0) ++other;  // only red: no other view, no HUD text
      if (p[0] > 16) ++lit[(y < img.height / 2 ? 0 : 2) + (x < img.width / 2 ? 0 : 1)];
    }
  }
  EXPECT_EQ(other, 0);
  for (int q = 0; q < 4; ++q) EXPECT_GT(lit[q], img.width * img.height / 16) << "quarter " << q << " is dark";
}

TEST(EndToEnd, CommandLineErrorsExitWithStatus2) {
  const ViewerRun unknown = runViewer("--frobnicate");
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.output.find("unknown option '--frobnicate'"), std::string::npos) << unknown.output;
  const ViewerRun malformed = runViewer("--size 640by480");
  EXPECT_EQ(malformed.status, 2);
  EXPECT_NE(malformed.output.find("--size: '640by480'"), std::string::npos) << malformed.output;
  const ViewerRun help = runViewer("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.output.rfind("Usage: arviewer", 0), 0u) << help.output;
}

}  // namespace

namespace {

// --camera as a user runs it: the synthetic camera's lens written with
// --write-camera and read back headless; a file for another aspect ratio,
// a broken file and --camera with --focal refused with their statuses.
TEST(EndToEnd, CameraFileWrittenAndReadBackOrRefused) {
  test_support::ScratchDir dir;
  const std::string cam = dir.file("webcam.yaml");
  const std::string lens = "synthetic:motion=static,distance=60,tilt=35,k1=-0.3,k2=0.1,cx=332,cy=227.5";
  const ViewerRun write = runViewer("--source " + lens + " --write-camera '" + cam + "'");
  ASSERT_EQ(write.status, 0) << write.output;
  EXPECT_NE(write.output.find("Camera written to " + cam), std::string::npos) << write.output;

  const std::string log = dir.file("track.csv");
  const ViewerRun run = runViewer("--headless --tracking design --subpixel --source " + lens + " --frames 5 --camera '" + cam +
                                  "' --track-log '" + log + "'");
  EXPECT_EQ(run.status, 0) << run.output;
  std::FILE* f = std::fopen(log.c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::string text;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  std::fclose(f);
  EXPECT_NE(text.find(",700,332,251.5\n"), std::string::npos) << "fy, cx, cy in memory order";

  const ViewerRun wide = runViewer("--headless --source synthetic:size=800x450 --frames 2 --camera '" + cam + "'");
  EXPECT_EQ(wide.status, 1) << wide.output;
  EXPECT_NE(wide.output.find("camera file '" + cam +
                             "': is for 640 x 480 frames; the camera gives 800 x 450 frames, another aspect ratio"),
            std::string::npos)
      << wide.output;

  const std::string broken = dir.file("broken.yaml");
  std::FILE* b = std::fopen(broken.c_str(), "w");
  ASSERT_NE(b, nullptr);
  std::fputs("%YAML:1.0\nimage_width: 640\nimage_height: 480\n", b);
  std::fclose(b);
  const ViewerRun missing = runViewer("--headless --source synthetic --frames 2 --camera '" + broken + "'");
  EXPECT_EQ(missing.status, 1) << missing.output;
  EXPECT_NE(missing.output.find("camera file '" + broken + "': no node 'camera_matrix'"), std::string::npos)
      << missing.output;

  const ViewerRun both = runViewer("--source synthetic --camera '" + cam + "' --focal 700");
  EXPECT_EQ(both.status, 2) << both.output;
}

}  // namespace
