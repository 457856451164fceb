// Chooses the capture source named by CaptureConfig::source, through the
// table of source kinds (source_spec.h).
#include "platform/capture.h"

#include "platform/source_spec.h"

namespace capture {

bool isSyntheticSource(const CaptureConfig& config) {
  // An unknown kind gives a null info and so counts as not synthetic.
  const SourceKindInfo* info = findSourceKind(config.source, nullptr);
  return info != nullptr && info->groundTruth;
}

std::unique_ptr<CaptureDevice> createCaptureDevice(const CaptureConfig& config, std::string* error) {
  SourceSpec spec;
  if (!parseSourceSpec(config, &spec, error)) return nullptr;
  return spec.info->open(spec, config, error);
}

std::string sourceFilePath(const CaptureConfig& config) {
  SourceSpec spec;
  std::string error;
  // A malformed source gives an empty path and the parser's message is dropped, as the caller has
  // nowhere to receive it.
  return parseSourceSpec(config.source, &spec, &error) ? spec.path() : std::string();
}

bool checkCaptureSource(const CaptureConfig& config, std::string* error) {
  SourceSpec spec;
  // Parsing into a local string lets callers pass a null error, and leaves *error alone on
  // success.
  std::string message;
  if (parseSourceSpec(config, &spec, &message)) return true;
  if (error != nullptr) *error = message;
  return false;
}

}  // namespace capture
