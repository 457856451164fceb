// Chooses the capture source named by CaptureConfig::source.
#include "platform/capture.h"

#include "platform/synthetic_camera.h"

namespace capture {

namespace {

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::unique_ptr<CaptureDevice> fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return nullptr;
}

}  // namespace

std::unique_ptr<CaptureDevice> createCaptureDevice(const CaptureConfig& config, std::string* error) {
  const std::string& source = config.source;
  if (source.empty()) return fail(error, "no video capture device found");
  if (source == "synthetic" || startsWith(source, "synthetic:")) {
    SyntheticOptions options;
    if (config.width > 0 && config.height > 0) {
      options.width = config.width;
      options.height = config.height;
    }
    const std::string text = source.size() > 10 ? source.substr(10) : std::string();
    std::string message;
    if (!parseSyntheticOptions(text, &options, &message)) return fail(error, message);
    return createSyntheticDevice(options);
  }
  return fail(error, "unknown capture source \"" + source +
                         "\" (expected synthetic[:options], images:PATH or nothing for a camera)");
}

}  // namespace capture
