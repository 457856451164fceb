// Recording frames in the capture layout (width x height x 3 bytes,
// blue-green-red, bottom row first) to files, with FFmpeg's libraries:
//
//   PATH ending in ".mkv"  one lossless video: UT Video (8-bit RGB planes,
//                          left prediction, every frame a key frame) in
//                          Matroska, at the frame rate given with the first
//                          frame; decoding it gives the frames back byte for
//                          byte, upright in any player. It decodes about five
//                          times faster than FFV1 for an eighth more bytes
//                          (bench/README.md)
//   a folder               one PNG per frame, 00000000.png, 00000001.png, ...
//                          (an existing folder, which must hold no PNG file,
//                          or a new one named with a final '/'); no file of
//                          the folder is ever replaced
//
// A video is written to a hidden file beside PATH, ".NAME.PID.part" in the
// same folder, and renamed to PATH by close() once its end is written and on
// the disk, so that PATH is never a half-written recording and an earlier
// file of that name stays whole until then. An existing PATH is refused
// unless open() is told to replace it (Existing); a symbolic link at PATH
// stays and the file it names is replaced; a PATH that is no regular file
// (a device) is written into directly. A run that records no frame leaves
// PATH as it was. Each PNG is likewise written under a hidden name and
// renamed when whole.
//
// open() prepares the target before any frame exists, so that a path that
// cannot be written is known at once: it creates the hidden file beside the
// .mkv name, or creates the folder when it is new and checks that it can be
// written. Frames are encoded and written on the caller's thread as they
// come.
//
// A write that fails (a full disk, an I/O error) stops the recording: that
// write answers false with the reason, the recording keeps what was written
// before (and still takes its name at close(), unless a file of that name
// existed at open(): that file then stays whole and close() says the frames
// are dropped), and later writes do nothing and answer false with no message.
#pragma once

#include <memory>
#include <string>

#include "platform/output_file.h"

namespace capture {

// Whether a --record path names a lossless video (ends in .mkv, any case)
// rather than a folder of PNG files.
bool isVideoRecordPath(const std::string& path);

class FrameRecorder {
 public:
  // What open() does with a .mkv path that exists already.
  using Existing = output_file::Existing;

  // Null with *error naming the path and the reason: neither a .mkv name nor
  // a folder, a .mkv file that exists ("already exists") unless `existing`
  // is kReplace, a folder that already holds PNG files, or a place that
  // cannot be written.
  static std::unique_ptr<FrameRecorder> open(const std::string& path, std::string* error,
                                             Existing existing = Existing::kRefuse);
  ~FrameRecorder();  // finishes the recording as close() does, silently
  FrameRecorder(const FrameRecorder&) = delete;
  FrameRecorder& operator=(const FrameRecorder&) = delete;

  // Appends one frame. The first fixes the size (at most 8192 x 8192) and the
  // frame rate (frames per second; not positive means 30); a frame of
  // another size stops the recording. False with *error (see above) when the
  // recording stops at this frame, false with *error empty once it has
  // stopped.
  bool write(const unsigned char* bgr, int width, int height, double frameRate, std::string* error);

  // Finishes the file (the encoder's last packets, the Matroska index) and
  // gives it its name. False with *error when that fails; when the name
  // cannot be taken (with kRefuse: a file of that name appeared meanwhile)
  // the error names the hidden file that holds the frames. Later calls do
  // nothing.
  bool close(std::string* error);

  // Ends the recording without keeping it: the hidden file is removed and
  // PATH stays as it was (PNG files already written stay). For a run that
  // stops before its first frame.
  void discard();

  long framesWritten() const;
  // Bytes written so far: the video file's size, or the PNG files' sizes.
  long long bytesWritten() const;
  bool stopped() const;
  const std::string& path() const;

 private:
  struct Impl;
  explicit FrameRecorder(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace capture
