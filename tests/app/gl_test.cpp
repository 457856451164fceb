// The OpenGL side of the views, in a hidden window: texture sizes for large
// and changing frames, and where each view lands in the window.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/draw/hud_gl.h"
#include "app/frame/texture_pixels.h"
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


// Random pictures in every view, uploaded the earlier way (three bytes into
// an RGB texture) and the driver's way (one channel where the view's colour
// shows one, else four bytes): the window must show the same bytes. Frames of
// odd sizes, drawn scaled, make the linear filtering interpolate.
TEST_F(GlViews, UploadInTheDriversFormatShowsTheSamePicture) {
  struct Row {
    const char* name;
    int width, height;
    bool threeViews;
    bool oneChannel;  // the views hold one channel (a grey chain's output)
    bool natural;     // one view in its natural colours (--colour natural)
    bool fourBytes;   // the detection view made as four bytes a pixel
  };
  const Row rows[] = {
      {"three views 640 x 480", 640, 480, true, false, false, false},
      {"three views 1280 x 720", 1280, 720, true, false, false, false},
      {"three views 333 x 217", 333, 217, true, false, false, false},
      {"one view 1280 x 720", 1280, 720, false, false, false, false},
      {"one view 97 x 61", 97, 61, false, false, false, false},
      {"three views of one channel", 640, 480, true, true, false, false},
      {"one view of one channel", 333, 217, false, true, false, false},
      {"one view in natural colours", 640, 480, false, false, true, false},
      {"one view in natural colours 333 x 217", 333, 217, false, false, true, false},
      {"one view of one channel in natural colours", 333, 217, false, true, true, false},
      {"one view in natural colours, made as four bytes", 640, 480, false, false, true, true},
      {"one view in natural colours, made as four bytes, 333 x 217", 333, 217, false, false, true, true},
  };
  std::mt19937 random(7);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(ensureViewBuffers(state_, row.width, row.height));
    state_.panel.threeViewMode = row.threeViews;
    state_.panel.naturalColours = row.natural;
    const std::size_t pixels = static_cast<std::size_t>(row.width) * row.height;
    std::vector<std::vector<unsigned char>> grey(kViewCount);
    for (auto& slot : state_.slots) {
      for (std::size_t i = 0; i < pixels * 3; ++i) slot->current[i] = static_cast<unsigned char>(random());
      if (row.oneChannel) {
        grey[slot->index].assign(slot->current, slot->current + pixels);
        // The reference is the three equal channels the grey stands for.
        greyToBgr(grey[slot->index].data(), pixels, slot->current);
      }
      uploadViewAsBgr(state_, *slot);
    }
    const auto before = draw();
    for (auto& slot : state_.slots) {
      if (row.oneChannel) {
        std::memcpy(slot->current, grey[slot->index].data(), pixels);
        slot->channels = 1;
      }
      if (row.fourBytes && slot->index == kDetectionView) {
        const std::vector<unsigned char> bgr(slot->current, slot->current + pixels * 3);
        bgrToBgra(bgr.data(), pixels, slot->current);
        slot->channels = 4;
      }
      uploadView(state_, *slot);
      const bool luminance = row.oneChannel || shownChannel(state_.panel, slot->index) >= 0;
      EXPECT_EQ(slot->textureFormat, static_cast<unsigned>(luminance ? GL_LUMINANCE : GL_RGBA)) << slot->index;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const auto after = draw();
    long differ = 0;
    for (std::size_t i = 0; i < before.size(); ++i) differ += before[i] != after[i];
    EXPECT_EQ(differ, 0);
    long lit = 0;
    for (unsigned char v : after) lit += v != 0;
    EXPECT_GT(lit, static_cast<long>(after.size() / 8)) << "the views are drawn";
    for (auto& slot : state_.slots) slot->channels = 3;
  }
  state_.panel.naturalColours = false;
}

// A view whose texture holds blue, green, red and 255 (the detection view in
// natural colours): under any quad colour, the same pixels as the RGB
// texture of the earlier upload.
TEST_F(GlViews, FourByteTextureShowsTheSamePictureUnderAnyColour) {
  // Wide enough that the four bytes go up in several bands of rows.
  constexpr int w = 1283, h = 203;
  ASSERT_TRUE(ensureViewBuffers(state_, w, h));
  state_.panel.threeViewMode = false;
  ImageSlot& slot = *state_.slots[1];  // not drawn in one-view mode: shownChannel -1
  ASSERT_EQ(shownChannel(state_.panel, 1), -1);
  std::mt19937 random(11);
  for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h * 3; ++i) slot.current[i] = static_cast<unsigned char>(random());
  const auto drawSlot = [&](float r, float g, float b) {
    glViewport(0, 0, kWidth, kHeight);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1.0, 1.0, -1.0, 1.0, 0.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, slot.texture);
    glColor3f(r, g, b);
    const float s = static_cast<float>(w) / static_cast<float>(slot.textureWidth);
    const float t = static_cast<float>(h) / static_cast<float>(slot.textureHeight);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(0, t);
    glVertex2f(-1, 1);
    glTexCoord2f(s, t);
    glVertex2f(1, 1);
    glTexCoord2f(s, 0);
    glVertex2f(1, -1);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    std::vector<unsigned char> px(static_cast<std::size_t>(kWidth) * kHeight * 3);
    glFinish();
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    return px;
  };
  const float colours[][3] = {{1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {0.5f, 0.75f, 0.25f}};
  for (const auto& c : colours) {
    uploadViewAsBgr(state_, slot);
    const auto before = drawSlot(c[0], c[1], c[2]);
    uploadView(state_, slot);
    EXPECT_EQ(slot.textureFormat, static_cast<unsigned>(GL_RGBA));
    const auto after = drawSlot(c[0], c[1], c[2]);
    EXPECT_TRUE(before == after) << "colour " << c[0] << " " << c[1] << " " << c[2];
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}


// Registration of the picture drawn undistorted (--camera): view 1's green
// holds 4 x column and view 2's blue 4 x row of the captured frame (modulo
// 256), so the window's pixel says which captured point the drawing shows
// there, to a quarter of a pixel. It must be the lens's distortion of the
// ideal point under the pixel's centre, for a lens the grid draws with
// 64-pixel cells and for one that needs 16.
TEST_F(GlViews, UndistortedViewShowsTheLensDistortionOfEachIdealPoint) {
  constexpr int w = 640, h = 480;
  struct Row {
    const char* name;
    double f, k1, k2;
    int cell;
  };
  const Row rows[] = {{"gentle", 1000, -0.05, 0.01, 64}, {"webcam", 700, -0.3, 0.1, 16}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Lens lens;
    lens.fx = lens.fy = row.f;
    lens.cx = 325.5;
    lens.cy = 235.5;
    lens.k[kLensK1] = row.k1;
    lens.k[kLensK2] = row.k2;
    lens.coefficients = 5;
    lens.width = w;
    lens.height = h;
    state_.tracker.haveCameraFile = true;
    state_.tracker.lens = lens;
    state_.panel.threeViewMode = true;
    ASSERT_TRUE(ensureViewBuffers(state_, w, h));
    state_.frame.width = w;
    state_.frame.height = h;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const std::size_t at = (static_cast<std::size_t>(y) * w + x) * 3;
        state_.slots[1]->current[at + 1] = static_cast<unsigned char>(4 * x);
        state_.slots[2]->current[at] = static_cast<unsigned char>(4 * y);
      }
    for (auto& slot : state_.slots) uploadView(state_, *slot);
    const auto px = draw();
    ASSERT_EQ(state_.undistortGrid.cellPixels, row.cell);
    // decoded: the captured coordinate the byte says, taking the wrap
    // nearest the expected one; nullopt-like -1 near a wrap, where the
    // filtering mixes 252 and 0.
    const auto decode = [](int byte, double expected) {
      const double wrapped = 4 * expected - 256 * std::floor(4 * expected / 256);
      if (wrapped < 8 || wrapped > 248) return -1e9;
      return (byte + 256 * std::floor(4 * expected / 256)) / 4.0;
    };
    double worst = 0, sum = 0;
    long measured = 0;
    for (int X = 400; X < 800; X += 3) {
      for (int Y = 0; Y < 600; Y += 3) {
        const bool top = Y >= 300;  // view 1 above, view 2 below
        const double u = -0.5 + (X + 0.5 - 400) / 400.0 * w;
        const double v = -0.5 + (Y + 0.5 - (top ? 300 : 0)) / 300.0 * h;
        double x, y, xd, yd, su, sv;
        lens_pixel_to_normalised(lens, u, v, &x, &y);
        if (!lens_distort(lens, x, y, &xd, &yd)) continue;
        lens_normalised_to_pixel(lens, xd, yd, &su, &sv);
        if (su < 1 || su > w - 2 || sv < 1 || sv > h - 2) continue;
        const unsigned char* p = at(px, X, Y);
        const double got = top ? decode(p[1], su) : decode(p[2], sv);
        if (got < -1e8) continue;
        const double error = std::fabs(got - (top ? su : sv));
        worst = std::max(worst, error);
        sum += error;
        ++measured;
      }
    }
    EXPECT_GT(measured, 10000);
    // A quarter-pixel step of the code (0.125 either way) and the grid's
    // 0.1 at most.
    EXPECT_LT(worst, 0.25);
    EXPECT_LT(sum / static_cast<double>(measured), 0.1);
  }
  state_.tracker.haveCameraFile = false;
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
