// arviewer: the augmented-reality viewer's entry point.
#include <cstdio>
#include <string>

#include "app/batch.h"
#include "app/options.h"
#include "app/viewer.h"

// Help and version text go to standard output with status 0, usage errors to standard error with
// their own status.
int main(int argc, char** argv) {
  viewer::ViewerOptions options;
  std::string message;
  switch (viewer::parseOptions(argc, argv, &options, &message)) {
    case viewer::ParseOutcome::kExitSuccess:
      std::fputs(message.c_str(), stdout);
      return 0;
    case viewer::ParseOutcome::kUsageError:
      std::fputs(message.c_str(), stderr);
      return viewer::kUsageExitStatus;
    case viewer::ParseOutcome::kRun:
      break;
  }
  // Writing a camera file comes first: it returns before either run mode, even with --headless.
  if (!options.writeCameraPath.empty()) return viewer::writeSyntheticCamera(options);
  return options.headless ? viewer::runBatch(options) : viewer::runViewer(options);
}
