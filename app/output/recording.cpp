/*
 * Keeps the optional recorder in state.recorder, where null means that nothing is recorded:
 * opening sets it, each processed frame is offered to it, and finishing closes and releases it.
 */
#include "app/output/recording.h"

#include <cstdio>

namespace viewer {

bool openRecording(ViewerState& state, const std::string& path, std::string* error) {
  state.recorder = capture::FrameRecorder::open(path, error);
  return state.recorder != nullptr;
}

void recordFrame(ViewerState& state) {
  if (!state.recorder || state.recorder->stopped() || state.frame.data == nullptr) return;
  const double rate = state.device ? state.device->frameRate() : 0.0;
  std::string error;
  if (!state.recorder->write(state.frame.data, state.frame.width, state.frame.height, rate, &error) &&
      !error.empty()) {
    std::fprintf(stderr, "arviewer: --record: %s\n", error.c_str());
  }
}

bool finishRecording(ViewerState& state) {
  if (!state.recorder) return true;
  std::string error;
  const bool closed = state.recorder->close(&error);
  if (!closed) std::fprintf(stderr, "arviewer: --record: %s\n", error.c_str());
  // A successful close is not enough: stopped() also counts, and it must be read before reset()
  // destroys the recorder.
  const bool complete = closed && !state.recorder->stopped();
  state.recorder.reset();
  return complete;
}

}  // namespace viewer
