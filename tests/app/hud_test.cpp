// The heads-up display as text: every line with its position and colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "app/frame/frame_timer.h"
#include "app/panel/hud.h"
#include "app/panel/panel.h"
#include "platform/toolkit.h"

namespace viewer {
namespace {

// One line per HUD line: "x yOffset colour text", colour as G (green label),
// W (white), R (red, under the cursor).
std::vector<std::string> render(const ViewerState& state) {
  HudLines lines;
  buildHudLines(state, &lines);
  std::vector<std::string> out;
  for (int i = 0; i < lines.count; ++i) {
    const HudLine& l = lines.lines[i];
    // The components are compared exactly, so a colour even slightly off pure green, white or red
    // comes out as "?". HelpAndMessageInBothModes relies on that for the message in three-view
    // mode.
    const char* c = l.r == 1 && l.g == 1 && l.b == 1   ? "W"
                    : l.r == 1 && l.g == 0 && l.b == 0 ? "R"
                    : l.r == 0 && l.g == 1 && l.b == 0 ? "G"
                                                       : "?";
    char head[64];
    // Two decimals hide float rounding, so positions can be compared as text. Only the numbers and
    // the colour letter go through the fixed buffer; the text is appended afterwards and cannot be
    // cut off by its 64 bytes.
    std::snprintf(head, sizeof head, "%.2f %.2f %s ", static_cast<double>(l.x), static_cast<double>(l.yOffset), c);
    out.push_back(head + std::string(l.text));
  }
  return out;
}

// The flags sum must agree with the "+" marks: 129 is 1 for Luminance plus 128 for Sobel. With no
// tick of the frame timer yet, the rate reads 0.00 and not -1.00.
TEST(Hud, AtStartShowsView2PanelWithCursorOnLine0) {
  ViewerState state;
  createSlots(state);
  const std::vector<std::string> expected = {
      "0.00 0.00 G 1",
      "0.50 0.00 G 2",
      "0.50 0.50 G 3",
      "0.35 0.95 G FPS:  0.00",
      "0.00 0.48 R Selected Image: 2",
      "0.00 0.50 W Status: 1",
      "0.00 0.52 W Filtros: 129",
      "0.00 0.54 W + Luminance",
      "0.00 0.56 W - Gray",
      "0.00 0.58 W - Mean",
      "0.00 0.60 W - Median",
      "0.00 0.62 W - Conservative",
      "0.00 0.64 W - Gaussian",
      "0.00 0.66 W   Gaussian Steps: 1",
      "0.00 0.68 W - LoG",
      "0.00 0.70 W   LoG Threashold: 15",
      "0.00 0.72 W + Sobel",
      "0.00 0.74 W   Sobel Threashold: 200",
      "0.00 0.76 W - Cos",
      "0.00 0.78 W - Radial",
      "0.00 0.80 W - Threashold",
      "0.00 0.82 W   Threashold value: 150",
      "0.00 0.84 W - Invert",
      "0.00 0.86 W - Normalize",
  };
  EXPECT_EQ(render(state), expected);
}

TEST(Hud, DetectionViewPanel) {
  ViewerState state;
  createSlots(state);
  applyKey(state, '1', 1);
  for (int i = 0; i < 6; ++i) applyKey(state, 's', 1);
  applyKey(state, ' ', 1);  // detect on
  const std::vector<std::string> expected = {
      "0.00 0.00 G 1",
      "0.50 0.00 G 2",
      "0.50 0.50 G 3",
      "0.35 0.95 G FPS:  0.00",
      "0.00 0.48 W Selected Image: 1",
      "0.00 0.50 W Status: 1",
      "0.00 0.52 W Get attributes from: 2",
      "0.00 0.54 W Show Conex Components: 0",
      "0.00 0.56 W Show ChainHull: 0",
      "0.00 0.58 W Show Vertices: 1",
      "0.00 0.65 R + D E T E C T",
  };
  EXPECT_EQ(render(state), expected);
}

TEST(Hud, CursorAndFlagsFollowTheKeys) {
  ViewerState state;
  createSlots(state);
  // Cos stands fourteen lines below "Selected Image", yet thirteen presses reach it: the cursor
  // passes over one line on the way. A panel line added or removed above Cos changes this count.
  for (int i = 0; i < 13; ++i) applyKey(state, 's', 1);
  applyKey(state, ' ', 1);  // Cos on: 129 + 256
  const std::vector<std::string> lines = render(state);
  EXPECT_EQ(lines[4], "0.00 0.48 W Selected Image: 2");
  EXPECT_EQ(lines[6], "0.00 0.52 W Filtros: 385");
  EXPECT_EQ(lines[18], "0.00 0.76 R + Cos");
  applyKey(state, 's', 1);
  applyKey(state, ' ', 1);  // Radial on: + 512
  // Cos stays set while Radial is added: 385 + 512 = 897.
  EXPECT_EQ(render(state)[6], "0.00 0.52 W Filtros: 897");
}

// One view: no panel and no labels, the frame rate and the advice at the
// bottom left over the picture, in the design's red unless the picture is in
// its own colours.
TEST(Hud, OneViewModeShowsTheFrameRateAndAdviceOverThePicture) {
  ViewerState state;
  createSlots(state);
  applyKey(state, 'c', 1);
  EXPECT_EQ(render(state), std::vector<std::string>{"0.01 0.93 R FPS:  0.00"});
  state.tracker.focalProvisional = true;
  state.screen.noticeLines[0] = "Calibrating: 3 views";
  const std::vector<std::string> red = {"0.01 0.93 R FPS:  0.00", "0.01 0.88 R Tilt the marker to calibrate",
                                        "0.01 0.00 R Calibrating: 3 views"};
  EXPECT_EQ(render(state), red);
  // Natural colours turn the frame rate and the notice green, while the advice to tilt stays red.
  applyKey(state, 'n', 1);
  const std::vector<std::string> natural = {"0.01 0.93 G FPS:  0.00", "0.01 0.88 R Tilt the marker to calibrate",
                                            "0.01 0.00 G Calibrating: 3 views"};
  EXPECT_EQ(render(state), natural);
  HudLines lines;
  // The text form leaves out the backdrop flag, so the lines are built again here and read
  // directly.
  buildHudLines(state, &lines);
  for (int i = 0; i < lines.count; ++i) EXPECT_TRUE(lines.lines[i].backdrop) << lines.lines[i].text;
}

// h and F1 show the keys and hide them again, in either mode; the message
// (a screenshot saved) shows in either mode.
TEST(Hud, HelpAndMessageInBothModes) {
  for (bool three : {true, false}) {
    ViewerState state;
    createSlots(state);
    state.panel.threeViewMode = three;
    // The count without help differs by mode, 24 lines with three views and 1 with one, so the
    // later checks are relative to it.
    const std::size_t plain = render(state).size();
    applyKey(state, 'h', 1);
    std::vector<std::string> lines = render(state);
    ASSERT_EQ(lines.size(), plain + kHelpLineCount) << three;
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.find(" Esc, q   quit") != std::string::npos; }),
              lines.end());
    // F1 closes what h opened, which shows that both keys switch the same state.
    applyKey(state, toolkit::kKeyF1, 1);
    EXPECT_EQ(render(state).size(), plain) << three;
    state.screen.message = "Screenshot saved to arviewer-2027-01-03-134501.png";
    lines = render(state);
    ASSERT_EQ(lines.size(), plain + 1);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        std::string(three ? "0.51 0.93 " : "0.25 0.83 ") + (three ? "?" : "R") +
                            " Screenshot saved to arviewer-2027-01-03-134501.png"),
              lines.end())
        << three;
  }
  for (int i = 0; i < kHelpLineCount; ++i) EXPECT_LE(std::strlen(kHelpLines[i]), 38u) << kHelpLines[i];
}

TEST(Hud, HeadOnStartAsksForTheMarkerToBeTilted) {
  ViewerState state;
  createSlots(state);
  state.tracker.focalProvisional = true;
  const std::vector<std::string> lines = render(state);
  ASSERT_GE(lines.size(), 5u);
  // The advice comes right after the frame rate and pushes the panel lines down by one index.
  EXPECT_EQ(lines[4], "0.35 0.90 R Tilt the marker to calibrate");
  state.tracker.focalProvisional = false;
  EXPECT_EQ(render(state).size(), lines.size() - 1);
}

struct FpsCase {
  const char* name;
  // The rate is the inverse of this interval: 0.5 gives 2.00, padded to five characters, and
  // 0.0001 gives 10000.00. A single tick has no interval to measure and shows -1.00.
  double interval;  // seconds between the two ticks; < 0: only one tick
  const char* text;
};

TEST(Hud, FrameRateLine) {
  const FpsCase cases[] = {
      {"FirstFrameShowsMinusOne", -1, "FPS: -1.00"},
      {"ThirtyFrames", 1.0 / 30.0, "FPS: 30.00"},
      {"SlowFramePadsToFiveCharacters", 0.5, "FPS:  2.00"},
      {"FastFrameWidens", 0.0001, "FPS: 10000.00"},
  };
  for (const FpsCase& c : cases) {
    ViewerState state;
    createSlots(state);
    tickFrameTimer(state, 100.0);
    if (c.interval >= 0) tickFrameTimer(state, 100.0 + c.interval);
    EXPECT_EQ(render(state)[3], std::string("0.35 0.95 G ") + c.text) << c.name;
  }
}

}  // namespace
}  // namespace viewer
