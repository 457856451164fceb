// Small helpers shared by the users of FFmpeg's libraries (the video source
// and the recorder).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace capture {

// The recorder's checksum of a video packet: a CRC-32 of its bytes in
// Matroska's codec-specific block data (kind kPacketCrcKind, then the CRC,
// big-endian, kPacketCrcBytes in all), which players ignore and the video
// source checks.
constexpr std::size_t kPacketCrcBytes = 12;
constexpr std::uint64_t kPacketCrcKind = 1;
std::uint32_t packetCrc32(const std::uint8_t* data, int size);

// FFmpeg's text for an error code (a negative AVERROR value).
std::string ffmpegError(int code);

// Silences the libraries' own log on standard error, once per process (the
// log level is process-wide): the program reports problems itself, naming
// the file.
void quietFfmpegLog();

}  // namespace capture
