// Chooses the capture source named by CaptureConfig::source.
#include "platform/capture.h"

namespace capture {

std::unique_ptr<CaptureDevice> createCaptureDevice(const CaptureConfig& config, std::string* error) {
  std::string message;
  if (config.source.empty())
    message = "no video capture device found";
  else
    message = "unknown capture source \"" + config.source + "\"";
  if (error) *error = message;
  return nullptr;
}

}  // namespace capture
