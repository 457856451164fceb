// The OpenGL side of the views, in a hidden window: texture sizes for large
// and changing frames, and where each view lands in the window.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/draw/hud_gl.h"
#include "app/draw/tracked_overlay.h"
#include "app/draw/view_gl.h"
#include "app/frame/viewer_state.h"
#include "platform/toolkit.h"
#include "tests/app/test_support.h"

namespace viewer {
namespace {

constexpr int kWidth = 800, kHeight = 600;

class GlViews : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { canvas_ = viewer_test::openHiddenCanvas("glTestRedraw"); }

  void SetUp() override {
    if (canvas_ == nullptr) GL_TEST_UNAVAILABLE("no X display or OpenGL context");
    toolkit::makeCurrent(canvas_);
    createSlots(state_);
    for (auto& slot : state_.slots) createSlotTexture(*slot);
    // No filters: every view shows the frame as it is.
    for (auto& slot : state_.slots) slot->filters = 0;
  }
  void TearDown() override {
    if (canvas_ == nullptr) return;
    releaseFont();
    for (auto& slot : state_.slots) {
      if (slot) destroySlotTexture(*slot);
    }
  }

  // A frame whose blue-green-red bytes are (b, g, r) left of column `split`
  // and (255, 255, 255) from it on, processed into every view and uploaded.
  void showFrame(int width, int height, int split, unsigned char b, unsigned char g, unsigned char r) {
    ASSERT_TRUE(ensureViewBuffers(state_, width, height));
    state_.frame.width = width;
    state_.frame.height = height;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        unsigned char* p = state_.frame.data + (static_cast<std::size_t>(y) * width + x) * 3;
        const bool right = x >= split;
        p[0] = right ? 255 : b;
        p[1] = right ? 255 : g;
        p[2] = right ? 255 : r;
      }
    }
    for (auto& slot : state_.slots) processView(state_, *slot);
  }

  // Window pixels after a redraw, RGB, bottom row first.
  std::vector<unsigned char> draw() {
    renderFrame(state_, kWidth, kHeight);
    std::vector<unsigned char> pixels(static_cast<std::size_t>(kWidth) * kHeight * 3);
    glFinish();
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  }
  static const unsigned char* at(const std::vector<unsigned char>& px, int x, int yFromBottom) {
    return px.data() + (static_cast<std::size_t>(yFromBottom) * kWidth + x) * 3;
  }

  static toolkit::Element* canvas_;
  ViewerState state_;
};

toolkit::Element* GlViews::canvas_ = nullptr;

#define EXPECT_RGB(p, r, g, b)  \
  EXPECT_EQ((p)[0], r);         \
  EXPECT_EQ((p)[1], g);         \
  EXPECT_EQ((p)[2], b)

TEST_F(GlViews, EachViewShowsItsChannelInItsQuarter) {
  showFrame(640, 480, 640, 40, 80, 160);
  const auto px = draw();
  EXPECT_RGB(at(px, 200, 450), 160, 0, 0);  // view 1, top-left: red
  EXPECT_RGB(at(px, 600, 450), 0, 80, 0);   // view 2, top-right: green
  EXPECT_RGB(at(px, 600, 150), 0, 0, 40);   // view 3, bottom-right: blue
  EXPECT_RGB(at(px, 200, 150), 0, 0, 0);    // bottom-left: no view
}

// Regression: frames wider than 1024 or taller than 512 were cut, their
// texture being 1024 x 512 whatever the frame.
TEST_F(GlViews, LargeFrameIsShownWhole) {
  showFrame(1280, 720, 1000, 0, 0, 100);
  for (auto& slot : state_.slots) {
    EXPECT_EQ(slot->textureWidth, 2048);
    EXPECT_EQ(slot->textureHeight, 1024);
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  const auto px = draw();
  // View 1 spans window columns 0..400: frame column 1000 maps to 312.5.
  EXPECT_RGB(at(px, 300, 450), 100, 0, 0);
  EXPECT_RGB(at(px, 330, 450), 255, 0, 0);
  // Its 16:9 picture keeps its shape in the 4:3 quarter: 400 x 225 pixels
  // from row 337, black bars above and below.
  EXPECT_RGB(at(px, 398, 560), 255, 0, 0);  // top-right corner of the frame
  EXPECT_RGB(at(px, 398, 598), 0, 0, 0);
  EXPECT_RGB(at(px, 200, 335), 0, 0, 0);
  EXPECT_RGB(at(px, 200, 338), 100, 0, 0);
}

// Regression: a frame larger than the largest texture was drawn from the
// previous, smaller texture with coordinates above 1, repeating an older
// picture. It now leaves the views black and says why, once.
TEST_F(GlViews, FrameBeyondTheLargestTextureDrawsNothingAndSaysWhyOnce) {
  GLint largest = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
  if (largest >= (1 << 15)) GTEST_SKIP() << "no frame the viewer accepts exceeds this OpenGL's textures";
  showFrame(640, 480, 640, 0, 0, 200);  // the older picture, in every texture
  ::testing::internal::CaptureStderr();
  showFrame(largest + 1, 4, largest + 1, 0, 0, 200);
  showFrame(largest + 1, 4, largest + 1, 0, 0, 200);
  const std::string said = ::testing::internal::GetCapturedStderr();
  const std::string reason = "larger than this OpenGL's largest";
  const std::size_t first = said.find(reason);
  EXPECT_NE(first, std::string::npos) << said;
  EXPECT_EQ(said.find(reason, first + 1), std::string::npos) << "said more than once: " << said;
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  const auto px = draw();
  for (int y : {1, 150, 300, 450, 598}) {
    for (int x : {1, 200, 399, 401, 600, 798}) {
      EXPECT_RGB(at(px, x, y), 0, 0, 0);
    }
  }
}

TEST_F(GlViews, FrameSizeChangeRedefinesTheTextures) {
  showFrame(1280, 720, 1280, 0, 0, 100);
  showFrame(320, 240, 160, 0, 0, 50);
  for (auto& slot : state_.slots) {
    EXPECT_EQ(slot->textureWidth, 1024);
    EXPECT_EQ(slot->textureHeight, 512);
  }
  const auto px = draw();
  EXPECT_RGB(at(px, 100, 450), 50, 0, 0);   // left half of the new frame
  EXPECT_RGB(at(px, 300, 450), 255, 0, 0);  // right half
}

TEST_F(GlViews, OneViewModeShowsView1AloneEvenWhenDisabled) {
  showFrame(640, 480, 640, 0, 0, 120);
  state_.panel.threeViewMode = false;
  state_.slots[0]->enabled = false;
  showFrame(640, 480, 640, 0, 0, 30);  // not processed any more: view 1 keeps 120
  const auto px = draw();
  EXPECT_RGB(at(px, 200, 150), 120, 0, 0);
  EXPECT_RGB(at(px, 600, 150), 120, 0, 0);
}

TEST_F(GlViews, HudTextIsDrawnOnlyWithTheFont) {
  showFrame(64, 64, 64, 0, 0, 0);
  auto count = [](const std::vector<unsigned char>& px, int r, int g, int b) {
    long n = 0;
    for (std::size_t i = 0; i < px.size(); i += 3) n += px[i] == r && px[i + 1] == g && px[i + 2] == b;
    return n;
  };
  EXPECT_EQ(count(draw(), 255, 255, 255), 0);
  EXPECT_EQ(printHud(0.0f, 0.0f, "x"), 0);
  ASSERT_TRUE(buildFont());
  EXPECT_EQ(printHud(0.0f, 0.0f, nullptr), 0);
  const auto px = draw();
  EXPECT_GT(count(px, 255, 255, 255), 500);  // panel
  EXPECT_GT(count(px, 255, 0, 0), 50);       // highlighted line
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// drawText draws a whole line in one bitmap; its pixels must be those of the
// glyph lists called one per character.
TEST_F(GlViews, TextLineMatchesTheGlyphLists) {
  ASSERT_TRUE(buildFont());
  std::string all;
  for (int c = 32; c < 127; ++c) all += static_cast<char>(c);
  const std::string lines[] = {all.substr(0, 48), all.substr(48), "A\tB\x7f" "C\xc3\xa9" "D"};
  for (const std::string& text : lines) {
    const auto readBack = [] {
      std::vector<unsigned char> px(static_cast<std::size_t>(kWidth) * kHeight * 3);
      glFinish();
      glReadBuffer(GL_BACK);
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, px.data());
      return px;
    };
    glViewport(0, 0, kWidth, kHeight);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1, 1, 1);
    drawText(text.c_str(), 0.013f, 0.5f);
    const auto line = readBack();

    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRasterPos2f(0.013f, 0.5f);
    glListBase(fontListBase());
    std::vector<unsigned char> codes;
    for (unsigned char c : text) {
      if (c < 128) codes.push_back(c);
    }
    glCallLists(static_cast<GLsizei>(codes.size()), GL_UNSIGNED_BYTE, codes.data());
    const auto lists = readBack();

    long ink = 0;
    for (unsigned char v : line) ink += v != 0;
    EXPECT_GT(ink, 0) << text;
    EXPECT_TRUE(line == lists) << "\"" << text << "\" differs from its glyph lists";
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Where the picture lies in its part of the window: the frame's shape kept,
// the bars split evenly, the 4:3 frame in the 4:3 window untouched.
TEST(PictureViewport, KeepsTheFramesShape) {
  struct Row {
    const char* name;
    bool three;
    int view, width, height, frameWidth, frameHeight;
    int expected[4];
  };
  const Row rows[] = {
      {"VgaInTheWindowIsTheWindow", false, 0, 800, 600, 640, 480, {0, 0, 800, 600}},
      {"NoFrameYet", false, 0, 800, 600, 0, 0, {0, 0, 800, 600}},
      {"HdBarsAboveAndBelow", false, 0, 800, 600, 1280, 720, {0, 75, 800, 450}},
      {"FullHdBarsAboveAndBelow", false, 0, 800, 600, 1920, 1080, {0, 75, 800, 450}},
      {"HdInAWideWindowBarsLeftAndRight", false, 0, 1000, 500, 1280, 720, {55, 0, 889, 500}},
      {"HdFullScreen", false, 0, 1024, 768, 1280, 720, {0, 96, 1024, 576}},
      {"PortraitFrame", false, 0, 800, 600, 480, 640, {175, 0, 450, 600}},
      {"ThreeViewsVgaQuarter", true, 0, 800, 600, 640, 480, {0, 300, 400, 300}},
      {"ThreeViewsHdView1", true, 0, 800, 600, 1280, 720, {0, 337, 400, 225}},
      {"ThreeViewsHdView2", true, 1, 800, 600, 1280, 720, {400, 337, 400, 225}},
      {"ThreeViewsHdView3", true, 2, 800, 600, 1280, 720, {400, 37, 400, 225}},
      {"ThreeViewsOddWindow", true, 2, 801, 601, 640, 480, {400, 0, 400, 300}},
  };
  for (const Row& r : rows) {
    int region[4], picture[4];
    viewRegion(r.three, r.view, r.width, r.height, region);
    pictureViewport(region, r.frameWidth, r.frameHeight, picture);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(picture[i], r.expected[i]) << r.name << " [" << i << "]";
    if (r.view == 0) {
      int detection[4];
      detectionViewport(r.three, r.width, r.height, r.frameWidth, r.frameHeight, detection);
      for (int i = 0; i < 4; ++i) EXPECT_EQ(detection[i], picture[i]) << r.name;
    }
  }
}

}  // namespace
}  // namespace viewer
