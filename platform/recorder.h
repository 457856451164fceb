// Recording frames in the capture layout (width x height x 3 bytes,
// blue-green-red, bottom row first) to files, with FFmpeg's libraries:
//
//   PATH ending in ".mkv"  one lossless video: FFV1 (level 3, 8-bit RGB) in
//                          Matroska, at the frame rate given with the first
//                          frame; decoding it gives the frames back byte for
//                          byte, upright in any player
//   a folder               one PNG per frame, 00000000.png, 00000001.png, ...
//                          (an existing folder, which must hold no PNG file,
//                          or a new one named with a final '/')
//
// open() prepares the target before any frame exists, so that a path that
// cannot be written is known at once: it creates (or empties) the .mkv file,
// or creates the folder when it is new and checks that it can be written.
// Frames are encoded and written on the caller's thread as they come.
//
// A write that fails (a full disk, an I/O error) stops the recording: that
// write answers false with the reason, the file keeps what was written
// before, and later writes do nothing and answer false with no message.
#pragma once

#include <memory>
#include <string>

namespace capture {

class FrameRecorder {
 public:
  // Null with *error naming the path and the reason: neither a .mkv name nor
  // a folder, a folder that already holds PNG files, or a place that cannot
  // be written.
  static std::unique_ptr<FrameRecorder> open(const std::string& path, std::string* error);
  ~FrameRecorder();  // finishes the recording as close() does, silently
  FrameRecorder(const FrameRecorder&) = delete;
  FrameRecorder& operator=(const FrameRecorder&) = delete;

  // Appends one frame. The first fixes the size (at most 8192 x 8192) and the
  // frame rate (frames per second; not positive means 30); a frame of
  // another size stops the recording. False with *error (see above) when the
  // recording stops at this frame, false with *error empty once it has
  // stopped.
  bool write(const unsigned char* bgr, int width, int height, double frameRate, std::string* error);

  // Finishes the file (the encoder's last packets, the Matroska index).
  // False with *error when that fails. Later calls do nothing.
  bool close(std::string* error);

  long framesWritten() const;
  bool stopped() const;
  const std::string& path() const;

 private:
  struct Impl;
  explicit FrameRecorder(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace capture
