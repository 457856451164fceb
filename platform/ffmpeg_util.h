// Small helpers shared by the users of FFmpeg's libraries (the video source
// and the recorder).
#pragma once

#include <string>

namespace capture {

// FFmpeg's text for an error code (a negative AVERROR value).
std::string ffmpegError(int code);

// Silences the libraries' own log on standard error, once per process (the
// log level is process-wide): the program reports problems itself, naming
// the file.
void quietFfmpegLog();

}  // namespace capture
