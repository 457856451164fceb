// arviewer: the augmented-reality viewer's entry point.
#include <cstdio>
#include <string>

#include "app/batch.h"
#include "app/options.h"
#include "app/viewer.h"
#include "platform/std_streams.h"
#include "platform/v4l2_camera.h"

namespace {

// Text for standard output; a reader that has gone (SIGPIPE is ignored)
// gives status 1 rather than a silent success.
int printToStandardOutput(const std::string& text) {
  const bool written = std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
  return written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened: no file may take descriptor 0, 1 or 2.
  platform_streams::secureStandardStreams();
  viewer::ViewerOptions options;
  std::string message;
  switch (viewer::parseOptions(argc, argv, &options, &message)) {
    case viewer::ParseOutcome::kExitSuccess:
      return printToStandardOutput(message);
    case viewer::ParseOutcome::kUsageError:
      std::fputs(message.c_str(), stderr);
      return viewer::kUsageExitStatus;
    case viewer::ParseOutcome::kRun:
      break;
  }
  if (options.listDevices) {
    return printToStandardOutput(capture::describeV4l2Devices());
  }

  if (!options.writeCameraPath.empty()) return viewer::writeSyntheticCamera(options);
  return options.headless ? viewer::runBatch(options) : viewer::runViewer(options);
}
