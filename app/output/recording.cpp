#include "app/output/recording.h"

#include <sys/stat.h>

#include <cstdio>

namespace viewer {

bool openRecording(ViewerState& state, const std::string& path, bool overwrite, std::string* error) {
  struct stat info {};
  // A folder takes the PNG files (the recorder's rule); any other name that
  // exists is a file someone may still want.
  if (!overwrite && lstat(path.c_str(), &info) == 0 && !(stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) {
    *error = path + " already exists; give --overwrite to replace it";
    return false;
  }
  state.recorder = capture::FrameRecorder::open(
      path, error, overwrite ? capture::FrameRecorder::Existing::kReplace : capture::FrameRecorder::Existing::kRefuse);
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
  if (closed && state.recorder->framesWritten() == 0 && !state.recorder->stopped())
    std::fprintf(stderr, "arviewer: --record: %s: no frame was processed; nothing was recorded\n",
                 state.recorder->path().c_str());
  const bool complete = closed && !state.recorder->stopped();
  state.recorder.reset();
  return complete;
}

void discardRecording(ViewerState& state) {
  if (state.recorder) state.recorder->discard();
  state.recorder.reset();
}

}  // namespace viewer
