// Chooses the capture source named by CaptureConfig::source.
#include "platform/capture.h"

#include "platform/image_source.h"
#include "platform/synthetic_camera.h"
#include "platform/v4l2_camera.h"
#include "platform/video_source.h"

namespace capture {

namespace {

// Searching backwards from position 0 can match only at the very start, so the rest of the string
// is not scanned.
bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Returns null so that a caller can report and leave in one statement; error may be null.
std::unique_ptr<CaptureDevice> fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return nullptr;
}

std::string unknownSource(const std::string& source) {
  return "unknown capture source \"" + source +
         "\" (expected synthetic[:options], images:PATH, video:PATH or nothing for a camera)";
}

}  // namespace

bool isSyntheticSource(const CaptureConfig& config) {
  return config.source == "synthetic" || startsWith(config.source, "synthetic:");
}

std::unique_ptr<CaptureDevice> createCaptureDevice(const CaptureConfig& config, std::string* error) {
  const std::string& source = config.source;
  if (source.empty()) return createV4l2Device(config, error);
  if (isSyntheticSource(config)) {
    SyntheticOptions options;
    // Set before parsing, so options named in the source text are applied on top of the requested
    // size. Unless both values are positive, the defaults stay.
    if (config.width > 0 && config.height > 0) {
      options.width = config.width;
      options.height = config.height;
    }
    // "synthetic:" has 10 characters, so "synthetic:a=1" yields "a=1". Plain "synthetic" has 9,
    // and substr(10) on it would throw std::out_of_range, hence the length test.
    const std::string text = source.size() > 10 ? source.substr(10) : std::string();
    std::string message;
    if (!parseSyntheticOptions(text, &options, &message)) return fail(error, message);
    return createSyntheticDevice(options);
  }
  if (startsWith(source, "images:")) {
    ImageSourceOptions options;
    options.frameExact = config.frameExact;
    std::string message;
    // Cuts the 7 characters of "images:"; path and options stay together for the parser.
    if (!parseImageSourceOptions(source.substr(7), &options, &message)) return fail(error, message);
    return createImageSource(options, error);
  }
  if (startsWith(source, "video:")) {
    VideoSourceOptions options;
    options.frameExact = config.frameExact;
    std::string message;
    if (!parseVideoSourceOptions(source.substr(6), &options, &message)) return fail(error, message);
    return createVideoSource(options, error);
  }
  return fail(error, unknownSource(source));
}

// Gives the path named by a file source. Cameras, the synthetic source and malformed file sources
// all give an empty string, and the parser's message is dropped; checkCaptureSource reports the
// reason.
std::string sourceFilePath(const CaptureConfig& config) {
  const std::string& source = config.source;
  std::string error;
  if (startsWith(source, "images:")) {
    ImageSourceOptions options;
    return parseImageSourceOptions(source.substr(7), &options, &error) ? options.path : std::string();
  }
  if (startsWith(source, "video:")) {
    VideoSourceOptions options;
    return parseVideoSourceOptions(source.substr(6), &options, &error) ? options.path : std::string();
  }
  return "";
}

// Tests the same prefixes and runs the same parsers as createCaptureDevice, so a source kind added
// there must be added here too. *error is written only on failure, and error may be null.
bool checkCaptureSource(const CaptureConfig& config, std::string* error) {
  const std::string& source = config.source;
  std::string message;
  bool ok = true;
  if (source.empty()) {
    ok = true;
  } else if (source == "synthetic" || startsWith(source, "synthetic:")) {
    SyntheticOptions options;
    ok = parseSyntheticOptions(source.size() > 10 ? source.substr(10) : std::string(), &options, &message);
  } else if (startsWith(source, "images:")) {
    ImageSourceOptions options;
    ok = parseImageSourceOptions(source.substr(7), &options, &message);
  } else if (startsWith(source, "video:")) {
    VideoSourceOptions options;
    ok = parseVideoSourceOptions(source.substr(6), &options, &message);
  } else {
    ok = false;
    message = unknownSource(source);
  }
  if (!ok && error != nullptr) *error = message;
  return ok;
}

}  // namespace capture
