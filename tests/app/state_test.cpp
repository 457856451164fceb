// Frame timer, texture sizes and the view buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/frame/frame_timer.h"
#include "app/draw/texture_size.h"
#include "app/frame/view_processing.h"
#include "app/frame/viewer_state.h"

namespace viewer {
namespace {

// The first tick has no earlier reading to measure from, so interval and rate both stay at -1 and
// only the start time is stored. The second tick yields 5.25 - 5.0 = 0.25 s, hence 1 / 0.25 = 4
// frames per second.
TEST(FrameTimer, FirstTickShowsMinusOneThenTheRate) {
  ViewerState state;
  // Asked before any tick, so there is no start time yet and -1 is the answer, not 5.0.
  EXPECT_EQ(elapsedSeconds(state, 5.0), -1.0);
  tickFrameTimer(state, 5.0);
  EXPECT_EQ(state.timer.frameInterval, -1.0);
  EXPECT_EQ(state.timer.framesPerSecond, -1.0f);
  EXPECT_EQ(state.timer.timerStart, 5.0);
  tickFrameTimer(state, 5.25);
  EXPECT_DOUBLE_EQ(state.timer.frameInterval, 0.25);
  EXPECT_FLOAT_EQ(state.timer.framesPerSecond, 4.0f);
}

TEST(FrameTimer, TwoTicksAtOneReadingKeepTheLastRate) {
  ViewerState state;
  tickFrameTimer(state, 1.0);
  tickFrameTimer(state, 1.5);
  // The third tick repeats the reading 1.5, so the interval is 0 and 1 / 0 has no usable rate. The
  // 2.0 from the tick before, 1 / 0.5, has to survive.
  tickFrameTimer(state, 1.5);
  EXPECT_EQ(state.timer.frameInterval, 0.0);
  EXPECT_FLOAT_EQ(state.timer.framesPerSecond, 2.0f);
}

TEST(FrameTimer, ClockIsMonotonic) {
  const double a = clockSeconds();
  const double b = clockSeconds();
  // Equality is allowed because two calls in a row may fall on the same clock reading.
  EXPECT_LE(a, b);
}

TEST(TextureSize, SmallestPowersOfTwoNeverBelow1024By512) {
  struct Row {
    int size, minimum, extent;
  };
  // Each extent is the minimum doubled until it holds the size: 1024 fits exactly, while 1025
  // needs 2048. The last row would need 2^31, which an int cannot hold, and 0 reports that.
  const Row rows[] = {
      {1, 1024, 1024},    {640, 1024, 1024},   {1024, 1024, 1024}, {1025, 1024, 2048},
      {1280, 1024, 2048}, {1920, 1024, 2048},  {4096, 1024, 4096}, {480, 512, 512},
      {512, 512, 512},    {720, 512, 1024},    {1080, 512, 2048},  {(1 << 30) + 1, 512, 0},
  };
  for (const Row& r : rows) EXPECT_EQ(textureExtent(r.size, r.minimum), r.extent) << r.size;
  // Checked while compiling, so textureExtent and both minimum constants must stay usable in
  // constant expressions.
  static_assert(textureExtent(1280, kMinTextureWidth) == 2048, "1280 x 720 camera");
  static_assert(textureExtent(720, kMinTextureHeight) == 1024, "1280 x 720 camera");
}

TEST(ViewBuffers, SlotsStartAsTheKeyTableExpects) {
  ViewerState state;
  createSlots(state);
  for (int i = 0; i < 3; ++i) {
    const ImageSlot& s = *state.slots[i];
    EXPECT_EQ(s.index, i);
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.filters, 0x81u);
    EXPECT_EQ(s.gaussianSteps, 1);
    EXPECT_EQ(s.logThreshold, 15);
    EXPECT_EQ(s.sobelThreshold, 200);
    EXPECT_EQ(s.thresholdValue, 150);
    EXPECT_FALSE(s.detect);
    // Creating the slots allocates no pixels; current stays null until ensureViewBuffers succeeds.
    EXPECT_EQ(s.current, nullptr);
  }
  // A second state numbers its views from 0 again.
  ViewerState other;
  createSlots(other);
  // A counter shared by the whole process would give 3 here.
  EXPECT_EQ(other.slots[0]->index, 0);
}

// Fills the whole buffer with a byte ramp that starts at seed and wraps after 255. The length
// comes from the buffer size, not from state.frame.width and height, so ensureViewBuffers must
// have succeeded first.
void fillFrame(ViewerState& state, unsigned char seed) {
  const std::size_t n = static_cast<std::size_t>(state.bufferWidth) * state.bufferHeight * 3;
  for (std::size_t i = 0; i < n; ++i) state.frame.data[i] = static_cast<unsigned char>(seed + i);
}

// Regression: the buffers kept the first frame's size, so a larger frame
// overran them (AddressSanitizer reports the copy).
TEST(ViewBuffers, FrameSizeChangeReallocatesBuffers) {
  ViewerState state;
  createSlots(state);
  for (auto& slot : state.slots) slot->filters = 0;  // views show the frame as it is
  ASSERT_TRUE(ensureViewBuffers(state, 4, 2));
  // The test sets the frame size itself, to match the buffers; processViewPixels leaves a view
  // alone when the two differ.
  state.frame.width = 4;
  state.frame.height = 2;
  fillFrame(state, 1);
  for (auto& slot : state.slots) processViewPixels(state, *slot);
  EXPECT_EQ(std::memcmp(state.slots[1]->current, state.frame.data, 4 * 2 * 3), 0);

  // Grows each image from 4 * 2 * 3 = 24 bytes to 1280 * 720 * 3 = 2764800.
  ASSERT_TRUE(ensureViewBuffers(state, 1280, 720));
  EXPECT_EQ(state.bufferWidth, 1280);
  EXPECT_EQ(state.bufferHeight, 720);
  state.frame.width = 1280;
  state.frame.height = 720;
  // A new seed makes the first byte 7 instead of 1, so pixels left from the small frame cannot
  // pass the comparison.
  fillFrame(state, 7);
  for (auto& slot : state.slots) processViewPixels(state, *slot);
  for (auto& slot : state.slots) {
    EXPECT_EQ(std::memcmp(slot->current, state.frame.data, 1280 * 720 * 3), 0) << slot->index;
  }
}

TEST(ViewBuffers, SameSizeKeepsBuffers) {
  ViewerState state;
  createSlots(state);
  ASSERT_TRUE(ensureViewBuffers(state, 8, 8));
  const unsigned char* frame = state.frame.data;
  const unsigned char* current = state.slots[2]->current;
  ASSERT_TRUE(ensureViewBuffers(state, 8, 8));
  EXPECT_EQ(state.frame.data, frame);
  EXPECT_EQ(state.slots[2]->current, current);
}

TEST(ViewBuffers, UnusableSizesLeaveNoBuffers) {
  // Zero and negative sides are refused, and so is a side of 65536, even when the other is only 4.
  const int sizes[][2] = {{0, 0}, {640, 0}, {0, 480}, {-4, 4}, {4, -4}, {1 << 16, 4}, {4, 1 << 16}};
  for (const auto& s : sizes) {
    ViewerState state;
    createSlots(state);
    // Starts from valid buffers, so the refused call must also drop what was there and reset the
    // size, not merely allocate nothing.
    ASSERT_TRUE(ensureViewBuffers(state, 4, 4));
    EXPECT_FALSE(ensureViewBuffers(state, s[0], s[1])) << s[0] << "x" << s[1];
    EXPECT_EQ(state.frame.data, nullptr);
    EXPECT_EQ(state.slots[0]->current, nullptr);
    EXPECT_EQ(state.bufferWidth, 0);
  }
}

TEST(ViewProcessing, DisabledViewKeepsItsLastImage) {
  ViewerState state;
  createSlots(state);
  for (auto& slot : state.slots) slot->filters = 0;  // views show the frame as it is
  ASSERT_TRUE(ensureViewBuffers(state, 2, 2));
  state.frame.width = 2;
  state.frame.height = 2;
  fillFrame(state, 10);
  processViewPixels(state, *state.slots[1]);
  state.slots[1]->enabled = false;
  fillFrame(state, 50);
  processViewPixels(state, *state.slots[1]);
  // Byte 0 equals the seed, so 10 means the first frame is still shown.
  EXPECT_EQ(state.slots[1]->current[0], 10);
  processViewPixels(state, *state.slots[2]);
  // The enabled view picks up 50, which proves the frame really changed while view 1 stood still.
  EXPECT_EQ(state.slots[2]->current[0], 50);
}

TEST(ViewProcessing, FrameOfAnotherSizeThanTheBuffersIsNotCopied) {
  ViewerState state;
  createSlots(state);
  ASSERT_TRUE(ensureViewBuffers(state, 2, 2));
  // A 3 x 2 frame is 18 bytes, but the view holds only 2 * 2 * 3 = 12.
  state.frame.width = 3;  // the size query changed, the buffers not yet
  state.frame.height = 2;
  const std::vector<unsigned char> before(state.slots[1]->current, state.slots[1]->current + 2 * 2 * 3);
  // Changes the source after the snapshot, so that a copy would show up in the view.
  state.frame.data[0] = 99;
  processViewPixels(state, *state.slots[1]);  // AddressSanitizer would report an overrun
  EXPECT_TRUE(std::equal(before.begin(), before.end(), state.slots[1]->current)) << "the view is left as it was";
  EXPECT_EQ(state.frame.width, 3) << "the frame record is not touched";
}

}  // namespace
}  // namespace viewer
