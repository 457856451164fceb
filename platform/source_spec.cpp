// The table of capture source kinds. See source_spec.h.
#include "platform/source_spec.h"

#include "platform/v4l2_camera.h"

namespace capture {

namespace {

// Nothing to parse: the camera's name is empty, so only an empty source text leads here.
bool parseCamera(const std::string&, const CaptureConfig&, SourceSpec*, std::string*) { return true; }

bool parseSynthetic(const std::string& rest, const CaptureConfig& config, SourceSpec* spec, std::string* error) {
  // Both sides must be positive, or the defaults stay. Set before the options are parsed, so that
  // the parser starts from this size.
  if (config.width > 0 && config.height > 0) {
    spec->synthetic.width = config.width;
    spec->synthetic.height = config.height;
  }
  return parseSyntheticOptions(rest, &spec->synthetic, error);
}

bool parseImages(const std::string& rest, const CaptureConfig& config, SourceSpec* spec, std::string* error) {
  // The mode comes from the configuration, not from the source text.
  spec->images.frameExact = config.frameExact;
  return parseImageSourceOptions(rest, &spec->images, error);
}

bool parseVideo(const std::string& rest, const CaptureConfig& config, SourceSpec* spec, std::string* error) {
  spec->video.frameExact = config.frameExact;
  return parseVideoSourceOptions(rest, &spec->video, error);
}

std::unique_ptr<CaptureDevice> openCamera(const SourceSpec&, const CaptureConfig& config, std::string* error) {
  return createV4l2Device(config, error);
}

std::unique_ptr<CaptureDevice> openSynthetic(const SourceSpec& spec, const CaptureConfig&, std::string*) {
  return createSyntheticDevice(spec.synthetic);
}

std::unique_ptr<CaptureDevice> openImages(const SourceSpec& spec, const CaptureConfig&, std::string* error) {
  return createImageSource(spec.images, error);
}

std::unique_ptr<CaptureDevice> openVideo(const SourceSpec& spec, const CaptureConfig&, std::string* error) {
  return createVideoSource(spec.video, error);
}

// Joins the forms in table order, with commas and a last "or": "synthetic[:options], images:PATH,
// video:PATH or nothing for a camera".
std::string unknownSource(const std::string& source) {
  std::string forms;
  const size_t n = sizeof kSourceKinds / sizeof kSourceKinds[0];
  for (size_t i = 0; i < n; ++i) forms += (i == 0 ? "" : i + 1 == n ? " or " : ", ") + std::string(kSourceKinds[i].form);
  return "unknown capture source \"" + source + "\" (expected " + forms + ")";
}

}  // namespace

// findSourceKind() and unknownSource() both walk this table, so a new kind needs a row here and
// the larger array size. The camera's empty name stands for an empty source text.
const SourceKindInfo kSourceKinds[4] = {
    // kind, name, form, needsRest, groundTruth, parse, open
    {SourceKind::kSynthetic, "synthetic", "synthetic[:options]", false, true, parseSynthetic, openSynthetic},
    {SourceKind::kImages, "images", "images:PATH", true, false, parseImages, openImages},
    {SourceKind::kVideo, "video", "video:PATH", true, false, parseVideo, openVideo},
    {SourceKind::kCamera, "", "nothing for a camera", false, false, parseCamera, openCamera},
};

// Empty for the kinds that read no file.
std::string SourceSpec::path() const {
  switch (kind()) {
    case SourceKind::kImages:
      return images.path;
    case SourceKind::kVideo:
      return video.path;
    default:
      return std::string();
  }
}

// Returns a pointer into the table, which lives as long as the program, or null when no kind fits.
const SourceKindInfo* findSourceKind(const std::string& source, std::string* rest) {
  for (const SourceKindInfo& info : kSourceKinds) {
    const std::string name = info.name;
    // A bare "images" does not match here, as that kind needs a path.
    if (source == name && !info.needsRest) {
      if (rest) rest->clear();
      return &info;
    }
    // The name must be followed by a colon, so "videos:a" is no video. Later colons belong to the
    // rest: "images:a:b" gives "a:b". The test for an empty name keeps ":a" from matching the
    // camera.
    if (!name.empty() && source.size() > name.size() && source.compare(0, name.size(), name) == 0 &&
        source[name.size()] == ':') {
      if (rest) *rest = source.substr(name.size() + 1);
      return &info;
    }
  }
  return nullptr;
}

bool parseSourceSpec(const CaptureConfig& config, SourceSpec* spec, std::string* error) {
  std::string rest;
  const SourceKindInfo* info = findSourceKind(config.source, &rest);
  if (info == nullptr) {
    if (error) *error = unknownSource(config.source);
    return false;
  }
  // Filled apart from the caller's object, so that *spec is unchanged when parsing fails.
  SourceSpec parsed;
  parsed.info = info;
  if (!info->parse(rest, config, &parsed, error)) return false;
  *spec = parsed;
  return true;
}

// All settings but the source text keep the defaults of CaptureConfig.
bool parseSourceSpec(const std::string& source, SourceSpec* spec, std::string* error) {
  CaptureConfig config;
  config.source = source;
  return parseSourceSpec(config, spec, error);
}

}  // namespace capture
