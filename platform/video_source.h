// Video files replayed as a capture source: "video:PATH[,loop=0|1]".
//
// PATH is any file whose first video stream FFmpeg's libraries (libavformat,
// libavcodec, libswscale) can decode. Its frames are delivered in the frame
// layout of capture.h (blue-green-red, bottom row first) at the stream's own
// frame rate on a thread of their own, or one per grab when frame-exact (see
// replay_device.h). Frames stored as planar or packed 8-bit RGB (a lossless
// UT Video or FFV1 recording, for one) are reordered byte for byte; other
// formats go through libswscale (bilinear, accurate rounding), so a frame is
// the file's picture exactly when it was stored as RGB. A frame whose packet
// carries a CRC-32 in Matroska's codec-specific block data (the recorder's)
// that does not match is dropped as damaged.
//
// loop=0 (the default): after the last frame the source delivers nothing
// more, reports finished() and no longer answers live. loop=1: it starts
// again from the first frame. A frame that does not decode, or whose size
// differs from the first frame's, is dropped with a message (the first one,
// then every 100th).
//
// createVideoSource answers null with *error naming the file and the reason
// when the file cannot be opened, holds no video stream, its codec is not
// available, or its first frame cannot be decoded or is larger than 8192 on
// a side.
#pragma once

#include <memory>
#include <string>

#include "platform/capture.h"

namespace capture {

struct VideoSourceOptions {
  std::string path;
  bool loop = false;
  bool frameExact = false;  // CaptureConfig::frameExact
};

// Parses the text after "video:": PATH, then optional ",key=value" items at
// its end (loop), split as key_value_list.h says. False with *error naming
// the option when malformed or given twice.
bool parseVideoSourceOptions(const std::string& text, VideoSourceOptions* options, std::string* error);

std::unique_ptr<CaptureDevice> createVideoSource(const VideoSourceOptions& options, std::string* error);

}  // namespace capture
