/*
 * Opens, feeds and ends the frame recorder held in RunOutputs. outputs.recorder is the state the
 * functions share: while it is null, recording, finishing and discarding do nothing, and the first
 * two report success. A run opens it before its first frame, offers it one frame at a time, then
 * either finishes it or discards it.
 */
#include "app/output/recording.h"

#include "app/output/run_outputs.h"

#include <sys/stat.h>

#include <cstdio>

namespace viewer {

bool openRecording(RunOutputs& outputs, const std::string& path, bool overwrite, std::string* error) {
  // lstat looks at the name itself, so a dangling link counts as existing; stat follows it, so a
  // link to a folder passes as a folder.
  struct stat info {};
  // A folder takes the PNG files (the recorder's rule); any other name that
  // exists is a file someone may still want.
  if (!overwrite && lstat(path.c_str(), &info) == 0 && !(stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) {
    *error = path + " already exists; give --overwrite to replace it";
    return false;
  }
  outputs.recorder = capture::FrameRecorder::open(
      path, error, overwrite ? capture::FrameRecorder::Existing::kReplace : capture::FrameRecorder::Existing::kRefuse);
  return outputs.recorder != nullptr;
}

bool recordFrame(RunOutputs& outputs, const ViewerState& state, std::string* failure) {
  // A stopped recorder answers true, so a failure is told for the frame it happens on and not
  // again for those after it.
  if (!outputs.recorder || outputs.recorder->stopped() || state.frame.data == nullptr) return true;
  const double rate = state.device ? state.device->frameRate() : 0.0;
  std::string error;
  if (!outputs.recorder->write(state.frame.data, state.frame.width, state.frame.height, rate, &error) &&
      !error.empty()) {
    *failure = "--record: " + error;
    return false;
  }
  return true;
}

bool finishRecording(RunOutputs& outputs) {
  if (!outputs.recorder) return true;
  std::string error;
  const bool closed = outputs.recorder->close(&error);
  if (!closed) std::fprintf(stderr, "arviewer: --record: %s\n", error.c_str());
  // This is a note, not a failure: an empty recording that closed well still counts as complete.
  if (closed && outputs.recorder->framesWritten() == 0 && !outputs.recorder->stopped())
    std::fprintf(stderr, "arviewer: --record: %s: no frame was processed; nothing was recorded\n",
                 outputs.recorder->path().c_str());
  const bool complete = closed && !outputs.recorder->stopped();
  outputs.recorder.reset();
  return complete;
}

void discardRecording(RunOutputs& outputs) {
  if (outputs.recorder) outputs.recorder->discard();
  outputs.recorder.reset();
}

}  // namespace viewer
