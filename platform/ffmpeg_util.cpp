/*
 * Wraps libavutil's error texts, log level and CRC for the capture code.
 */
#include "platform/ffmpeg_util.h"

extern "C" {
#include <libavutil/crc.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <mutex>

namespace capture {

std::string ffmpegError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av_strerror(code, text, sizeof text) < 0) return "error " + std::to_string(code);
  return text;
}

void quietFfmpegLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

std::uint32_t packetCrc32(const std::uint8_t* data, int size) {
  // av_crc neither presets nor inverts; starting at all ones and inverting the result gives the
  // CRC-32 that zlib computes.
  return av_crc(av_crc_get_table(AV_CRC_32_IEEE_LE), UINT32_MAX, data, static_cast<std::size_t>(size)) ^ UINT32_MAX;
}

}  // namespace capture
