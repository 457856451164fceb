// libFuzzer target: any command line (the input split at zero bytes into at
// most 64 arguments) must be parsed without a sanitizer report, and the
// outcome must be whole: a usage error names arviewer and says what to try,
// a run has values in their ranges.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words(1, "arviewer");
  words.emplace_back();
  for (size_t i = 0; i < size && words.size() <= 64; ++i) {
    if (data[i] == 0) words.emplace_back();
    else words.back().push_back(static_cast<char>(data[i]));
  }
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  viewer::ViewerOptions options;
  std::string message;
  switch (viewer::parseOptions(static_cast<int>(argv.size()), argv.data(), &options, &message)) {
    case viewer::ParseOutcome::kUsageError:
      if (message.rfind("arviewer: ", 0) != 0 || message.find("Try 'arviewer --help'") == std::string::npos) abort();
      break;
    case viewer::ParseOutcome::kExitSuccess:
      if (message.empty()) abort();
      break;
    case viewer::ParseOutcome::kRun:
      if (options.frameLimit < 0 || options.capture.width < 0 || options.capture.height < 0 ||
          options.focalLength < 0 || options.fieldOfView < 0 || options.fieldOfView >= 180)
        abort();
      break;
  }
  return 0;
}
