// One idle step of the frame loop against a scripted capture device, without
// a window: what is grabbed, processed and timed.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/frame/frame_step.h"
#include "app/frame/viewer_state.h"

namespace viewer {
namespace {

// Delivers frames of the size it is told, each filled with one byte value, the
// way a device does: it writes width x height x 3 bytes into the first plane.
class ScriptedDevice : public capture::CaptureDevice {
 public:
  int live = 1;
  int width = 4, height = 2;
  bool timeOut = false;
  unsigned char value = 1;
  int grabs = 0;

  int connect(int) override { return 1; }
  int setLive(int on) override { return live = on, 1; }
  int queryLive(int) override { return live; }
  int showDialog(int, void*) override { return 0; }
  void frameSize(int* w, int* h) override {
    *w = width;
    *h = height;
  }
  int grab(unsigned char* const* planes, int mode, int) override {
    ++grabs;
    EXPECT_EQ(mode, -1);
    if (timeOut) return 0;
    std::memset(planes[0], value, static_cast<std::size_t>(width) * height * 3);
    return 1;
  }
  std::string describe() const override { return "scripted"; }
};

struct Loop : ::testing::Test {
  ViewerState state;
  ScriptedDevice* device = nullptr;
  void SetUp() override {
    auto d = std::make_unique<ScriptedDevice>();
    device = d.get();
    state.device = std::move(d);
    createSlots(state);
    // No filters: every view shows the frame as grabbed.
    for (auto& slot : state.slots) slot->filters = 0;
  }
  bool viewHolds(int view, unsigned char v) const {
    const std::size_t n = static_cast<std::size_t>(state.bufferWidth) * state.bufferHeight * 3;
    const unsigned char* p = state.slots[view]->current;
    for (std::size_t i = 0; i < n; ++i) {
      if (p[i] != v) return false;
    }
    return n > 0;
  }
};

TEST_F(Loop, DeviceNotLiveProcessesNothing) {
  device->live = 0;
  EXPECT_FALSE(idleStep(state));
  EXPECT_EQ(device->grabs, 0);
  EXPECT_EQ(state.frame.data, nullptr);
  EXPECT_EQ(state.framesProcessed, 0);
  EXPECT_EQ(state.timer.timerStart, -1.0);
}

TEST_F(Loop, FormatWithoutSizeProcessesNothing) {
  device->width = 0;
  device->height = 0;
  EXPECT_FALSE(idleStep(state));
  EXPECT_EQ(device->grabs, 0);
  EXPECT_EQ(state.frame.data, nullptr);
}

TEST_F(Loop, FirstFrameShowsRateMinusOneAndEveryViewTheFrame) {
  device->value = 9;
  ASSERT_TRUE(idleStep(state));
  EXPECT_EQ(state.timer.framesPerSecond, -1.0f);
  EXPECT_EQ(state.frame.width, 4);
  EXPECT_EQ(state.frame.height, 2);
  for (int v = 0; v < 3; ++v) EXPECT_TRUE(viewHolds(v, 9)) << v;
  EXPECT_EQ(state.framesProcessed, 1);
  ASSERT_TRUE(idleStep(state));
  EXPECT_GT(state.timer.framesPerSecond, 0.0f);
}

// Regression: a frame larger than the first one was grabbed into the buffers
// of the first size.
TEST_F(Loop, FrameSizeChangeReallocatesBeforeTheGrab) {
  ASSERT_TRUE(idleStep(state));
  device->width = 1280;
  device->height = 720;
  device->value = 77;
  ASSERT_TRUE(idleStep(state));
  EXPECT_EQ(state.bufferWidth, 1280);
  EXPECT_EQ(state.bufferHeight, 720);
  for (int v = 0; v < 3; ++v) EXPECT_TRUE(viewHolds(v, 77)) << v;
  device->width = 2;
  device->height = 2;
  device->value = 5;
  ASSERT_TRUE(idleStep(state));
  for (int v = 0; v < 3; ++v) EXPECT_TRUE(viewHolds(v, 5)) << v;
}

// Regression: a grab that timed out processed the previous frame again as a
// new one, so a slow or stalled camera logged and recorded duplicated frames
// (and, before the first frame, a black one).
TEST_F(Loop, GrabTimeOutIsNoFrameAndProcessesNothing) {
  device->timeOut = true;
  EXPECT_FALSE(idleStep(state)) << "before the first frame";
  EXPECT_EQ(state.framesProcessed, 0);
  EXPECT_EQ(state.timer.timerStart, -1.0);
  device->timeOut = false;
  device->value = 3;
  ASSERT_TRUE(idleStep(state));
  device->timeOut = true;
  device->value = 4;
  state.slots[1]->current[0] = 0;  // stays 0 unless view 1 is processed again
  EXPECT_FALSE(idleStep(state));
  EXPECT_EQ(state.slots[1]->current[0], 0);
  EXPECT_EQ(state.framesProcessed, 1);
}

TEST_F(Loop, OneViewModeProcessesOnlyTheDetectionView) {
  state.panel.threeViewMode = false;
  device->value = 6;
  ASSERT_TRUE(idleStep(state));
  EXPECT_TRUE(viewHolds(0, 6));
  EXPECT_TRUE(viewHolds(1, 0));
  EXPECT_TRUE(viewHolds(2, 0));
}

TEST(ScriptedRun, StallsOnlyWithAFrameLimitAfterTenSecondsWithoutFrames) {
  struct Row {
    const char* name;
    long frameLimit;
    double lastProgress, now;
    bool stalled;
  };
  const Row rows[] = {
      {"InteractiveRunWaitsForever", 0, 100.0, 1000.0, false},
      {"ScriptedRunWithinTenSeconds", 30, 100.0, 110.0, false},
      {"ScriptedRunAfterTenSeconds", 30, 100.0, 110.5, true},
      {"LoopNotStarted", 30, -1.0, 1000.0, false},
  };
  for (const Row& r : rows) {
    ViewerState state;
    state.frameLimit = r.frameLimit;
    state.lastProgress = r.lastProgress;
    EXPECT_EQ(scriptedRunStalled(state, r.now), r.stalled) << r.name;
  }
}

}  // namespace
}  // namespace viewer
