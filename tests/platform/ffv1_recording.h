// An FFV1 recording for the replay tests and the replay fuzz target's seeds:
// frames in the capture layout (w x h x 3 bytes each, blue-green-red, bottom
// row first) into a Matroska file at path.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A recording as the recorder wrote it before it took UT Video: FFV1 level 3
// of 32-bit pixels (blue, green, red, unused), 4 slices, top row first, in
// Matroska. False when this FFmpeg cannot write it.
inline bool writeFfv1Recording(const std::string& path, const std::vector<std::vector<unsigned char>>& frames, int w,
                               int h) {
  AVFormatContext* format = nullptr;
  if (avformat_alloc_output_context2(&format, nullptr, "matroska", path.c_str()) < 0) return false;
  const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_FFV1);
  AVCodecContext* codec = encoder ? avcodec_alloc_context3(encoder) : nullptr;
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  bool ok = codec && frame && packet && avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
  AVStream* stream = nullptr;
  if (ok) {
    codec->width = w;
    codec->height = h;
    codec->time_base = AVRational{1, 30};
    codec->framerate = AVRational{30, 1};
    codec->pix_fmt = AV_PIX_FMT_0RGB32;
    codec->level = 3;
    codec->gop_size = 1;
    codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    stream = avformat_new_stream(format, nullptr);
    ok = stream && avcodec_open2(codec, encoder, nullptr) >= 0;
  }
  if (ok) {
    stream->time_base = codec->time_base;
    avcodec_parameters_from_context(stream->codecpar, codec);
    frame->format = codec->pix_fmt;
    frame->width = w;
    frame->height = h;
    ok = av_frame_get_buffer(frame, 0) >= 0 && avformat_write_header(format, nullptr) >= 0;
  }
  auto drain = [&] {
    while (avcodec_receive_packet(codec, packet) == 0) {
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      ok = ok && av_write_frame(format, packet) >= 0;
      av_packet_unref(packet);
    }
  };
  for (size_t k = 0; ok && k < frames.size(); ++k) {
    ok = av_frame_make_writable(frame) >= 0;
    for (int r = 0; ok && r < h; ++r) {
      const unsigned char* in = frames[k].data() + static_cast<size_t>(h - 1 - r) * w * 3;
      uint8_t* out = frame->data[0] + r * frame->linesize[0];
      for (int c = 0; c < w; ++c, in += 3, out += 4) out[0] = in[0], out[1] = in[1], out[2] = in[2], out[3] = 0;
    }
    frame->pts = static_cast<int64_t>(k);
    ok = ok && avcodec_send_frame(codec, frame) >= 0;
    drain();
  }
  if (ok) {
    avcodec_send_frame(codec, nullptr);
    drain();
    ok = av_write_trailer(format) >= 0;
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&codec);
  avio_closep(&format->pb);
  avformat_free_context(format);
  return ok;
}
