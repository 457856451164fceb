#include "app/output/run_outputs.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "app/output/recording.h"
#include "app/output/track_log.h"

namespace viewer {
namespace {

// Whether path names the file or folder the capture source reads (the same
// file through any name or link: the same device and inode).
bool isTheSource(const std::string& path, const std::string& source) {
  if (source.empty()) return false;
  struct stat out {};
  struct stat in {};
  return stat(path.c_str(), &out) == 0 && stat(source.c_str(), &in) == 0 && out.st_dev == in.st_dev &&
         out.st_ino == in.st_ino;
}

}  // namespace

bool openRunOutputs(ViewerState& state, const ViewerOptions& options) {
  const std::string source = capture::sourceFilePath(options.capture);
  for (const auto& [option, path] : {std::make_pair("--record", options.recordPath),
                                     std::make_pair("--track-log", options.trackLogPath)}) {
    if (!path.empty() && isTheSource(path, source)) {
      std::fprintf(stderr, "arviewer: %s: %s is the capture source itself; write to another file\n", option,
                   path.c_str());
      return false;
    }
  }
  // The recording first: until its end it is a hidden file beside its
  // name, so a track log that cannot be opened leaves nothing behind.
  std::string error;
  if (!options.recordPath.empty() && !openRecording(state, options.recordPath, options.overwrite, &error)) {
    std::fprintf(stderr, "arviewer: --record: %s\n", error.c_str());
    return false;
  }
  if (!options.trackLogPath.empty()) {
    TrackLogColumns columns;
    columns.groundTruth = capture::isSyntheticSource(options.capture);
    columns.pose = true;
    state.trackLog = TrackLog::open(options.trackLogPath, columns, &error);
    if (!state.trackLog) {
      std::fprintf(stderr, "arviewer: --track-log: %s\n", error.c_str());
      discardRecording(state);
      return false;
    }
  }
  return true;
}

bool closeRunOutputs(ViewerState& state) {
  bool complete = true;
  std::string error;
  if (state.trackLog && !state.trackLog->close(&error)) {
    std::fprintf(stderr, "arviewer: --track-log: %s\n", error.c_str());
    complete = false;
  }
  if (!finishRecording(state)) complete = false;
  return complete;
}

}  // namespace viewer
