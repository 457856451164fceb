// The lossless codecs a recording could use, side by side on the synthetic
// camera's frames (orbit, noise 2: camera-like noise is what makes lossless
// video large) at 640 x 480 and 1280 x 720: encoding one frame, decoding one
// frame with slice threads and with frame and slice threads, and the bytes a
// frame takes (the counter bytes_per_frame). Packets are coded in memory
// without a container, so only the codec is timed. Every decoded frame of
// the first pass is checked against its source: a codec that is not exact
// here reports an error instead of a time.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/synthetic_camera.h"

namespace {

// One codec configuration to compare. The name doubles as the lookup key for find() and as part of
// the cache key in encoded(), so it has to be unique within setups().
struct CodecSetup {
  const char* name;     // the benchmark's label
  const char* encoder;  // FFmpeg's encoder name
  AVPixelFormat format;
  // Encoder options as FFmpeg's key=value pairs.
  std::vector<std::pair<const char*, const char*>> options;
  // A negative level leaves the encoder's own default in place. The FFV1 entries set 3, which for
  // that encoder selects the bitstream version.
  int level = -1;
};

// Built once and never changed, so the references and pointers that registerAll() and find() take
// into the list stay valid for the whole run.
const std::vector<CodecSetup>& setups() {
  static const std::vector<CodecSetup> list = {
      // The recorder's choice until now: FFV1 version 3, 4 slices (the
      // encoder's default), Golomb-Rice coding.
      {"ffv1_l3", "ffv1", AV_PIX_FMT_0RGB32, {}, 3},
      {"ffv1_l3_slices24_crc", "ffv1", AV_PIX_FMT_0RGB32, {{"slices", "24"}, {"slicecrc", "1"}}, 3},
      {"ffv1_l3_slices24_range", "ffv1", AV_PIX_FMT_0RGB32, {{"slices", "24"}, {"slicecrc", "1"}, {"coder", "1"}}, 3},
      {"utvideo_left", "utvideo", AV_PIX_FMT_GBRP, {{"pred", "left"}}},
      {"utvideo_median", "utvideo", AV_PIX_FMT_GBRP, {{"pred", "median"}}},
      {"magicyuv_median", "magicyuv", AV_PIX_FMT_GBRP, {{"pred", "median"}}},
      {"ffvhuff", "ffvhuff", AV_PIX_FMT_GBRP, {}},
      {"x264rgb_qp0_ultrafast", "libx264rgb", AV_PIX_FMT_BGR0, {{"qp", "0"}, {"preset", "ultrafast"}}},
      {"x264rgb_qp0_veryfast", "libx264rgb", AV_PIX_FMT_BGR0, {{"qp", "0"}, {"preset", "veryfast"}}},
      {"x264rgb_qp0_fast", "libx264rgb", AV_PIX_FMT_BGR0, {{"qp", "0"}, {"preset", "fast"}}},
  };
  return list;
}

// Length of one pass. The source frames, the cached packets and the wrap-around in both benchmarks
// all index by it, so they must agree on it.
constexpr int kFrames = 30;

// Renders the frames before any timing starts, so the camera's cost stays out of the results. All
// of them are held in memory: at 640 x 480 that is 921,600 bytes each, about 27.6 MB for 30.
std::vector<std::vector<unsigned char>> cameraFrames(int w, int h) {
  capture::SyntheticOptions options;
  options.width = w;
  options.height = h;
  // The focal length grows with the width to keep the horizontal field of view: 700 at 640 pixels,
  // 1400 at 1280.
  options.focal = 700.0 * w / 640;
  options.noise = 2;
  capture::SyntheticCamera camera(options);
  std::vector<std::vector<unsigned char>> frames;
  for (int k = 0; k < kFrames; ++k) {
    frames.emplace_back(camera.frameBytes());
    camera.render(k, frames.back().data(), frames.back().size(), nullptr);
  }
  return frames;
}

// bgr (top row first here: the order does not matter to a codec) into f.
void fill(const unsigned char* bgr, AVFrame* f) {
  const int w = f->width, h = f->height;
  for (int r = 0; r < h; ++r) {
    const unsigned char* in = bgr + static_cast<size_t>(r) * w * 3;
    // FFmpeg stores GBRP as three planes in the order green, blue, red. Rows are stepped by
    // linesize, since a plane's rows may be padded beyond the width.
    if (f->format == AV_PIX_FMT_GBRP) {
      uint8_t* g = f->data[0] + r * f->linesize[0];
      uint8_t* b = f->data[1] + r * f->linesize[1];
      uint8_t* red = f->data[2] + r * f->linesize[2];
      for (int c = 0; c < w; ++c, in += 3) b[c] = in[0], g[c] = in[1], red[c] = in[2];
    } else {  // BGR0 / 0RGB32 on a little-endian machine: b g r x in memory
      uint8_t* out = f->data[0] + r * f->linesize[0];
      for (int c = 0; c < w; ++c, in += 3, out += 4) out[0] = in[0], out[1] = in[1], out[2] = in[2], out[3] = 0;
    }
  }
}

// Compares only the colour bytes, so the unused fourth byte of the packed formats may hold
// anything. A decoder that outputs another pixel format counts as a mismatch, because nothing is
// converted here.
bool sameAs(const AVFrame* f, const unsigned char* bgr) {
  const int w = f->width, h = f->height;
  for (int r = 0; r < h; ++r) {
    const unsigned char* in = bgr + static_cast<size_t>(r) * w * 3;
    if (f->format == AV_PIX_FMT_GBRP) {
      const uint8_t* g = f->data[0] + r * f->linesize[0];
      const uint8_t* b = f->data[1] + r * f->linesize[1];
      const uint8_t* red = f->data[2] + r * f->linesize[2];
      for (int c = 0; c < w; ++c, in += 3)
        if (b[c] != in[0] || g[c] != in[1] || red[c] != in[2]) return false;
    } else if (f->format == AV_PIX_FMT_BGR0 || f->format == AV_PIX_FMT_BGRA) {
      const uint8_t* p = f->data[0] + r * f->linesize[0];
      for (int c = 0; c < w; ++c, in += 3, p += 4)
        if (p[0] != in[0] || p[1] != in[1] || p[2] != in[2]) return false;
    } else {
      return false;
    }
  }
  return true;
}

// A whole recording in memory plus what a container would otherwise carry to the decoder: codec
// id, tag and extradata. An empty error means that it is usable.
struct Encoded {
  std::vector<std::vector<uint8_t>> packets;
  std::vector<uint8_t> extradata;
  AVCodecID id = AV_CODEC_ID_NONE;
  unsigned codecTag = 0;  // UT Video's format is in its tag
  std::string error;
};

// Returns an open encoder that the caller must free, or nullptr with the reason in error.
AVCodecContext* openEncoder(const CodecSetup& s, int w, int h, std::string* error) {
  const AVCodec* codec = avcodec_find_encoder_by_name(s.encoder);
  if (!codec) {
    *error = std::string("no encoder ") + s.encoder;
    return nullptr;
  }
  AVCodecContext* c = avcodec_alloc_context3(codec);
  c->width = w;
  c->height = h;
  c->time_base = AVRational{1, 30};
  c->framerate = AVRational{30, 1};
  c->pix_fmt = s.format;
  // H.264 gets one group of pictures per 30 frames, which is the length of a pass, so a replay can
  // restart at packet 0. The other codecs are run with every frame standing alone.
  c->gop_size = codec->id == AV_CODEC_ID_H264 ? 30 : 1;
  if (s.level >= 0) c->level = s.level;
  // Zero lets FFmpeg choose the thread count from the machine's cores.
  c->thread_count = 0;
  // Puts the stream headers in extradata instead of the packets, which is why encoded() saves
  // extradata and decodeFrame() hands it on.
  c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = nullptr;
  for (const auto& [k, v] : s.options) av_dict_set(&options, k, v, 0);
  const int r = avcodec_open2(c, codec, &options);
  // avcodec_open2 removes the entries it used and leaves the others in the dictionary, so it is
  // freed whether or not the open succeeded.
  av_dict_free(&options);
  if (r < 0) {
    *error = std::string("encoder ") + s.encoder + " does not open";
    // This also sets c to nullptr, so the return below reports the failure.
    avcodec_free_context(&c);
  }
  return c;
}

// Takes packets until the encoder wants another frame or has reached its end. A null out discards
// them, as the timed loop does.
void drainPackets(AVCodecContext* c, AVPacket* p, Encoded* out) {
  while (avcodec_receive_packet(c, p) == 0) {
    if (out) out->packets.emplace_back(p->data, p->data + p->size);
    av_packet_unref(p);
  }
}

// Encodes the 30 frames once per setup and size and keeps the result, so both decode benchmarks
// and the size counter share one recording. A failure is cached too, with its error text. Later
// insertions do not move map entries, so the returned reference stays valid.
const Encoded& encoded(const CodecSetup& s, int w, int h) {
  static std::map<std::string, Encoded> cache;
  // The width alone identifies the size because registerAll() pairs each width with one height. A
  // second height for the same width would need to be added to the key.
  const std::string key = std::string(s.name) + std::to_string(w);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  Encoded& e = cache[key];
  AVCodecContext* c = openEncoder(s, w, h, &e.error);
  if (!c) return e;
  e.id = c->codec_id;
  e.codecTag = c->codec_tag;
  if (c->extradata_size > 0) e.extradata.assign(c->extradata, c->extradata + c->extradata_size);
  AVFrame* f = av_frame_alloc();
  f->format = s.format;
  f->width = w;
  f->height = h;
  av_frame_get_buffer(f, 0);
  AVPacket* p = av_packet_alloc();
  const auto frames = cameraFrames(w, h);
  for (int k = 0; k < kFrames; ++k) {
    // The encoder may still hold a reference to the previous picture's buffer. This gives f a
    // buffer of its own before fill() overwrites it.
    av_frame_make_writable(f);
    fill(frames[k].data(), f);
    f->pts = k;
    avcodec_send_frame(c, f);
    drainPackets(c, p, &e);
  }
  // A null frame starts draining, which brings out the packets still held back by the encoder's
  // delay.
  avcodec_send_frame(c, nullptr);
  drainPackets(c, p, &e);
  av_packet_free(&p);
  av_frame_free(&f);
  avcodec_free_context(&c);
  // decodeFrame() picks packets by sent % kFrames, so exactly one packet per frame is required.
  if (static_cast<int>(e.packets.size()) != kFrames) e.error = "encoder gave a packet count other than the frames'";
  return e;
}

const CodecSetup* find(const std::string& name) {
  for (const CodecSetup& s : setups())
    if (name == s.name) return &s;
  return nullptr;
}

// Times filling the frame, sending it and collecting whatever packets are ready. The name must
// come from setups(), as find()'s result is used unchecked.
void encodeFrame(benchmark::State& state, const std::string& name, int w, int h) {
  const CodecSetup& s = *find(name);
  std::string error;
  AVCodecContext* c = openEncoder(s, w, h, &error);
  if (!c) {
    state.SkipWithError(error.c_str());
    return;
  }
  const auto frames = cameraFrames(w, h);
  AVFrame* f = av_frame_alloc();
  f->format = s.format;
  f->width = w;
  f->height = h;
  av_frame_get_buffer(f, 0);
  AVPacket* p = av_packet_alloc();
  long k = 0;
  for (auto _ : state) {
    av_frame_make_writable(f);
    fill(frames[k % kFrames].data(), f);
    // Timestamps keep rising while the pictures repeat: the 31st frame has pts 30 but shows
    // picture 0 again.
    f->pts = k++;
    avcodec_send_frame(c, f);
    drainPackets(c, p, nullptr);
  }
  avcodec_send_frame(c, nullptr);
  drainPackets(c, p, nullptr);
  // The size comes from the fixed 30-frame recording, not from the timed loop, so it does not
  // depend on how many iterations ran.
  const Encoded& e = encoded(s, w, h);
  size_t bytes = 0;
  for (const auto& packet : e.packets) bytes += packet.size();
  if (!e.packets.empty()) state.counters["bytes_per_frame"] = static_cast<double>(bytes) / e.packets.size();
  state.SetItemsProcessed(state.iterations());
  av_packet_free(&p);
  av_frame_free(&f);
  avcodec_free_context(&c);
}

// Decodes the recording in passes (a flush at the end of each, as a replay
// that loops does), with `threadType` threads on every core.
void decodeFrame(benchmark::State& state, const std::string& name, int w, int h, int threadType) {
  const CodecSetup& s = *find(name);
  const Encoded& e = encoded(s, w, h);
  if (!e.error.empty()) {
    state.SkipWithError(e.error.c_str());
    return;
  }
  const AVCodec* codec = avcodec_find_decoder(e.id);
  AVCodecContext* c = avcodec_alloc_context3(codec);
  c->width = w;
  c->height = h;
  c->codec_tag = e.codecTag;
  if (!e.extradata.empty()) {
    // The context takes ownership and frees this with av_free, so it must come from FFmpeg's
    // allocator. The zeroed padding is there because decoders may read past the end of the data.
    c->extradata = static_cast<uint8_t*>(av_mallocz(e.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(c->extradata, e.extradata.data(), e.extradata.size());
    c->extradata_size = static_cast<int>(e.extradata.size());
  }
  c->thread_count = 0;
  c->thread_type = threadType;
  if (avcodec_open2(c, codec, nullptr) < 0) {
    state.SkipWithError("decoder does not open");
    avcodec_free_context(&c);
    return;
  }
  const auto frames = cameraFrames(w, h);
  std::vector<AVPacket*> packets;
  for (const auto& bytes : e.packets) {
    AVPacket* p = av_packet_alloc();
    av_new_packet(p, static_cast<int>(bytes.size()));
    std::memcpy(p->data, bytes.data(), bytes.size());
    p->flags = AV_PKT_FLAG_KEY;
    packets.push_back(p);
  }
  AVFrame* f = av_frame_alloc();
  // Both counters run on across passes without being reset; their difference is the number of
  // frames still inside the decoder.
  long sent = 0, got = 0;
  bool exact = true;
  // Collects every frame that is ready, which also makes room for the next packet. Only the first
  // 30 frames are compared with their sources.
  auto take = [&] {
    while (avcodec_receive_frame(c, f) == 0) {
      if (got < kFrames && !sameAs(f, frames[got].data())) exact = false;
      ++got;
      av_frame_unref(f);
    }
  };
  for (auto _ : state) {
    // One frame out per iteration in the steady state; the threads' delay
    // of a few frames is filled on the first iterations.
    const long want = got + 1;
    while (got < want) {
      // At the end of a pass the frames still inside are drained. With a delay of 3, sent is 30
      // and got is 27; the null packet brings got to 30, and the flush lets the decoder accept
      // packets again. The test got < sent then fails, so the next iteration sends packet 0
      // instead of draining forever.
      if (sent % kFrames == 0 && sent > 0 && got < sent) {
        avcodec_send_packet(c, nullptr);
        take();
        avcodec_flush_buffers(c);
        continue;
      }
      avcodec_send_packet(c, packets[sent % kFrames]);
      ++sent;
      take();
    }
  }
  if (!exact) state.SkipWithError("decoded frames differ from the source");
  state.SetItemsProcessed(state.iterations());
  for (AVPacket* p : packets) av_packet_free(&p);
  av_frame_free(&f);
  avcodec_free_context(&c);
}

// Registers three benchmarks for each of the ten setups at two sizes, 60 in all. The lambdas
// capture by value because they run only after this function has returned.
void registerAll() {
  for (const CodecSetup& s : setups()) {
    for (const auto& [w, h] : {std::pair<int, int>{640, 480}, {1280, 720}}) {
      const std::string size = std::to_string(w) + "x" + std::to_string(h);
      const std::string name = s.name;
      // The codecs work on their own threads, so CPU time is measured for the whole process and
      // the wall clock decides the iteration count.
      benchmark::RegisterBenchmark(("encode/" + name + "/" + size).c_str(),
                                   [=](benchmark::State& st) { encodeFrame(st, name, w, h); })
          ->Unit(benchmark::kMillisecond)
          ->MeasureProcessCPUTime()
          ->UseRealTime();
      benchmark::RegisterBenchmark(("decode_slice/" + name + "/" + size).c_str(),
                                   [=](benchmark::State& st) { decodeFrame(st, name, w, h, FF_THREAD_SLICE); })
          ->Unit(benchmark::kMillisecond)
          ->MeasureProcessCPUTime()
          ->UseRealTime();
      benchmark::RegisterBenchmark(
          ("decode_frame_slice/" + name + "/" + size).c_str(),
          [=](benchmark::State& st) { decodeFrame(st, name, w, h, FF_THREAD_FRAME | FF_THREAD_SLICE); })
          ->Unit(benchmark::kMillisecond)
          ->MeasureProcessCPUTime()
          ->UseRealTime();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Silences FFmpeg's log; failures to open a codec still appear through SkipWithError.
  av_log_set_level(AV_LOG_QUIET);
  // Registration has to come before RunSpecifiedBenchmarks, which runs only what is registered by
  // then.
  registerAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
