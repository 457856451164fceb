/*
 * Runs the per-frame step in a loop without a window, and supplies a camera that renders on
 * demand. runFrames() counts only the steps that processed a frame; after an idle step it sleeps a
 * millisecond and tries again, unless the device has finished or the source has stalled. The
 * device's grab() renders straight into the caller's first plane, so its frame number moves with
 * the grabs and not with the clock.
 */
#include "app/headless.h"

#include <chrono>
#include <string>
#include <thread>

#include "app/frame/frame_timer.h"
#include "platform/stop_signals.h"

namespace viewer {
namespace {

class SteppedSyntheticDevice : public capture::CaptureDevice {
 public:
  explicit SteppedSyntheticDevice(const capture::SyntheticOptions& options) : camera_(options) {}

  int connect(int) override { return 1; }
  int setLive(int live) override {
    live_ = live != 0;
    return 1;
  }
  int queryLive(int) override { return live_ ? 1 : 0; }
  int showDialog(int, void*) override { return 0; }
  void frameSize(int* width, int* height) override {
    *width = camera_.options().width;
    *height = camera_.options().height;
  }
  int grab(unsigned char* const* planes, int, int) override {
    if (!live_ || planes == nullptr || planes[0] == nullptr) return 0;
    // A render that fails leaves next_ as it was, so the following grab tries the same frame
    // number again.
    if (!camera_.render(next_, planes[0], camera_.frameBytes(), &truth_)) return 0;
    haveTruth_ = true;
    ++next_;
    return 1;
  }
  const capture::GroundTruth* groundTruth() const override { return haveTruth_ ? &truth_ : nullptr; }
  std::string describe() const override {
    return capture::describeSyntheticOptions(camera_.options()) + ", one frame per grab";
  }

 private:
  capture::SyntheticCamera camera_;
  capture::GroundTruth truth_;
  bool haveTruth_ = false;
  bool live_ = true;
  long next_ = 0;
};

}  // namespace

long runFrames(ViewerState& state, long frames, const FrameCallback& onFrame) {
  long done = 0;
  // Starts the stall clock here, so that time spent before the loop does not count as a stall.
  state.lastProgress = clockSeconds();
  while (done < frames && interrupt::stopSignal() == 0) {
    if (!idleStep(state)) {
      if (state.device && state.device->finished()) break;
      if (sourceStalled(state, clockSeconds())) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    state.lastProgress = clockSeconds();
    ++done;
    if (onFrame) onFrame(state);
  }
  return done;
}

std::unique_ptr<capture::CaptureDevice> createSteppedSyntheticDevice(
    const capture::SyntheticOptions& options) {
  return std::make_unique<SteppedSyntheticDevice>(options);
}

}  // namespace viewer
