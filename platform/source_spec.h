// The capture source description (CaptureConfig::source), parsed once.
//
// A description is NAME or NAME:REST, NAME being one of the kinds in
// kSourceKinds; the empty description is the camera (v4l2_camera.h). What
// REST holds is the kind's: the synthetic camera's key=value list
// (synthetic_camera.h), a file source's PATH[,key=value...] (image_source.h,
// video_source.h). Every place that needs to know what a description means
// asks parseSourceSpec, or findSourceKind when the kind is enough.
//
// Failures answer false with *error saying what is wrong, as one sentence
// that names the source kind and the option at fault; nothing is opened.
#pragma once

#include <memory>
#include <string>

#include "platform/capture.h"
#include "platform/image_source.h"
#include "platform/synthetic_camera.h"
#include "platform/video_source.h"

namespace capture {

enum class SourceKind { kSynthetic, kImages, kVideo, kCamera };

struct SourceSpec;

// One row of the table of source kinds.
struct SourceKindInfo {
  SourceKind kind;
  const char* name;  // before the ':'; "" for the camera, the empty description
  const char* form;  // as messages show it
  bool needsRest;    // NAME alone is no source: REST names a file or folder
  bool groundTruth;  // knows the true marker points and camera of each frame
  // Reads REST into *spec, whose options the config seeds (see parseSourceSpec).
  bool (*parse)(const std::string& rest, const CaptureConfig& config, SourceSpec* spec, std::string* error);
  // Opens the parsed source; null with *error when it cannot start.
  std::unique_ptr<CaptureDevice> (*open)(const SourceSpec& spec, const CaptureConfig& config, std::string* error);
};

// Every kind, in the order messages list them (the camera last).
extern const SourceKindInfo kSourceKinds[4];

// A parsed description. Only the options of its kind are meaningful.
struct SourceSpec {
  const SourceKindInfo* info = &kSourceKinds[3];  // the camera until parsed
  SyntheticOptions synthetic;  // kSynthetic
  ImageSourceOptions images;   // kImages
  VideoSourceOptions video;    // kVideo

  SourceKind kind() const { return info->kind; }
  // The file or folder a file source reads; empty for the other kinds.
  std::string path() const;
};

// The row whose NAME `source` starts with, REST in *rest (may be null); null
// when no kind matches. The options in REST are not read.
const SourceKindInfo* findSourceKind(const std::string& source, std::string* rest);

// Parses config.source. The config seeds the options as opening does: a
// requested size is the synthetic camera's size unless size= is among its
// options, and frameExact goes to the file sources.
bool parseSourceSpec(const CaptureConfig& config, SourceSpec* spec, std::string* error);

// The same with nothing seeded: each kind's own defaults.
bool parseSourceSpec(const std::string& source, SourceSpec* spec, std::string* error);

}  // namespace capture
