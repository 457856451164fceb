// Replaying a lossless recording frame-exact (the batch's and a scripted
// run's way: every grab the file's next frame, in the frame layout) at
// 640 x 480 and 1280 x 720: a recording made by the recorder, one in FFV1
// as earlier versions recorded, and, where OpenCV is installed, the same
// files read through cv::VideoCapture. 60 frames of the synthetic camera's
// orbit with noise 2, looping. The time column is the wall time per frame
// (its inverse the replay's frames per second); CPU is the whole process's.
#include <benchmark/benchmark.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#ifdef ARV_HAVE_OPENCV
#include <opencv2/videoio.hpp>
#endif

#include "platform/capture.h"
#include "platform/recorder.h"
#include "platform/synthetic_camera.h"

namespace {

// Synthetic frames are rendered into memory and encoded once per kind and size into a Matroska
// file, which the timed loops then read over and over. Recordings keeps the paths, so repeated
// runs of a benchmark and the OpenCV variants share one file, and rendering and encoding stay
// outside the timed loops. An empty path stands for a recording that failed. The frame count is
// also the divisor of bytes_per_frame, so both uses must stay the same constant.
constexpr int kFrames = 60;

using Frames = std::vector<std::vector<unsigned char>>;

Frames cameraFrames(int w, int h) {
  capture::SyntheticOptions options;
  options.width = w;
  options.height = h;
  // Scaling the focal length with the width keeps the horizontal field of view: 700 at 640 pixels,
  // 1400 at 1280.
  options.focal = 700.0 * w / 640;
  options.noise = 2;
  capture::SyntheticCamera camera(options);
  Frames frames;
  for (int k = 0; k < kFrames; ++k) {
    frames.emplace_back(camera.frameBytes());
    camera.render(k, frames.back().data(), frames.back().size(), nullptr);
  }
  return frames;
}

// FFV1 level 3 of 32-bit pixels in Matroska, 4 slices: the recordings of
// earlier versions.
bool writeFfv1(const std::string& path, const Frames& frames, int w, int h) {
  AVFormatContext* format = nullptr;
  if (avformat_alloc_output_context2(&format, nullptr, "matroska", path.c_str()) < 0) return false;
  const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_FFV1);
  AVCodecContext* c = avcodec_alloc_context3(encoder);
  c->width = w;
  c->height = h;
  c->time_base = AVRational{1, 30};
  c->framerate = AVRational{30, 1};
  c->pix_fmt = AV_PIX_FMT_0RGB32;
  c->level = 3;
  // Makes each frame a key frame, which decodes without its neighbours.
  c->gop_size = 1;
  c->thread_count = 0;
  c->thread_type = FF_THREAD_SLICE;
  // Matroska stores the codec's setup data in its own header, so the flag has to be set before the
  // encoder is opened.
  c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVStream* st = avformat_new_stream(format, nullptr);
  bool ok = avcodec_open2(c, encoder, nullptr) >= 0 && avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
  // Only a request: writing the header may replace it (Matroska normally counts milliseconds),
  // which is why drain rescales every packet. Frame 2 at 1/30 s then becomes 67.
  st->time_base = c->time_base;
  avcodec_parameters_from_context(st->codecpar, c);
  ok = ok && avformat_write_header(format, nullptr) >= 0;
  AVFrame* f = av_frame_alloc();
  f->format = c->pix_fmt;
  f->width = w;
  f->height = h;
  av_frame_get_buffer(f, 0);
  AVPacket* p = av_packet_alloc();
  auto drain = [&] {
    // Stops when the encoder wants more input or, after the flush, has nothing left.
    while (avcodec_receive_packet(c, p) == 0) {
      av_packet_rescale_ts(p, c->time_base, st->time_base);
      p->stream_index = st->index;
      av_write_frame(format, p);
      av_packet_unref(p);
    }
  };
  for (int k = 0; ok && k < kFrames; ++k) {
    // The encoder may still hold a reference to the last buffer it was sent; this gives f a buffer
    // of its own before the pixels are overwritten.
    av_frame_make_writable(f);
    for (int r = 0; r < h; ++r) {
      // The rows are written in reverse order: at 640 x 480, output row 0 comes from input row
      // 479, byte 919680. The output advances by linesize because its rows may be padded.
      const unsigned char* in = frames[k].data() + static_cast<size_t>(h - 1 - r) * w * 3;
      uint8_t* out = f->data[0] + r * f->linesize[0];
      for (int x = 0; x < w; ++x, in += 3, out += 4) out[0] = in[0], out[1] = in[1], out[2] = in[2], out[3] = 0;
    }
    f->pts = k;
    avcodec_send_frame(c, f);
    drain();
  }
  // A null frame tells the encoder that the input has ended, so the next drain collects the
  // packets it still holds.
  avcodec_send_frame(c, nullptr);
  drain();
  if (ok) av_write_trailer(format);
  av_packet_free(&p);
  av_frame_free(&f);
  avcodec_free_context(&c);
  // Has to come before the format context is freed, since pb is a field of it.
  avio_closep(&format->pb);
  avformat_free_context(format);
  return ok;
}

// The recordings, made once per process in a folder removed at exit.
class Recordings {
 public:
  static Recordings& get() {
    static Recordings r;
    return r;
  }
  // kind: "recorder" or "ffv1".
  const std::string& path(const std::string& kind, int w, int h) {
    // Serves as map key and file name alike, for instance "ffv11280x720".
    const std::string key = kind + std::to_string(w) + "x" + std::to_string(h);
    auto it = paths_.find(key);
    if (it != paths_.end()) return it->second;
    const Frames frames = cameraFrames(w, h);
    const std::string file = dir_ + "/" + key + ".mkv";
    bool ok = true;
    if (kind == "ffv1") {
      ok = writeFfv1(file, frames, w, h);
    } else {
      std::string error;
      auto recorder = capture::FrameRecorder::open(file, &error);
      ok = recorder != nullptr;
      // After the first failure the remaining writes are skipped, and a failing close also counts
      // as a failed recording.
      for (const auto& f : frames) ok = ok && recorder->write(f.data(), w, h, 30, &error);
      ok = ok && recorder->close(&error);
    }
    // A failure is stored too, so it is not tried again. References into a std::map survive later
    // insertions, so callers may keep the result.
    return paths_[key] = ok ? file : std::string();
  }

 private:
  Recordings() {
    // mkdtemp overwrites the X's in place, so this must be a writable array.
    char pattern[] = "/tmp/arv_bench_replay_XXXXXX";
    dir_ = ::mkdtemp(pattern);
  }
  ~Recordings() { std::filesystem::remove_all(dir_); }
  std::string dir_;
  std::map<std::string, std::string> paths_;
};

void replay(benchmark::State& state, const char* kind, int w, int h) {
  const std::string& path = Recordings::get().path(kind, w, h);
  if (path.empty()) {
    state.SkipWithError("the recording could not be made");
    return;
  }
  capture::CaptureConfig config;
  // Looping is needed because the benchmark library chooses the iteration count, which may exceed
  // the 60 recorded frames.
  config.source = "video:" + path + ",loop=1";
  config.frameExact = true;
  std::string error;
  auto video = capture::createCaptureDevice(config, &error);
  if (!video) {
    state.SkipWithError(error.c_str());
    return;
  }
  video->connect(0);
  video->setLive(1);
  std::vector<unsigned char> frame(static_cast<size_t>(w) * h * 3);
  unsigned char* planes[1] = {frame.data()};
  for (auto _ : state) {
    if (video->grab(planes, -1, 0) != 1) state.SkipWithError("no frame");
    benchmark::DoNotOptimize(frame.data());
  }
  // Uses the whole file, container overhead included: 6,000,000 bytes would give 100,000 per
  // frame.
  state.counters["bytes_per_frame"] = static_cast<double>(std::filesystem::file_size(path)) / kFrames;
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

// UseRealTime bases the iteration count and the items per second on wall time, while the process
// CPU time includes the decoder's threads.
BENCHMARK_CAPTURE(replay, recorder_640x480, "recorder", 640, 480)
    ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK_CAPTURE(replay, recorder_1280x720, "recorder", 1280, 720)
    ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK_CAPTURE(replay, ffv1_640x480, "ffv1", 640, 480)
    ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK_CAPTURE(replay, ffv1_1280x720, "ffv1", 1280, 720)
    ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

#ifdef ARV_HAVE_OPENCV
namespace {

// OpenCV's reading of the same file (its FFmpeg back end, converting to
// BGR), rewinding at the end.
void opencvReplay(benchmark::State& state, const char* kind, int w, int h) {
  const std::string& path = Recordings::get().path(kind, w, h);
  cv::VideoCapture capture(path, cv::CAP_FFMPEG);
  if (!capture.isOpened()) {
    state.SkipWithError("OpenCV cannot open the recording");
    return;
  }
  cv::Mat frame;
  for (auto _ : state) {
    // With 60 frames the 61st read fails, so the same iteration rewinds and reads the first frame.
    // Each successful iteration thus still delivers one frame, with the rewind inside the measured
    // time.
    if (!capture.read(frame)) {
      capture.set(cv::CAP_PROP_POS_FRAMES, 0);
      if (!capture.read(frame)) state.SkipWithError("no frame");
    }
    benchmark::DoNotOptimize(frame.data);
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

// Kinds and sizes match the replay benchmarks above, so the keys do too and the files are reused.
BENCHMARK_CAPTURE(opencvReplay, recorder_640x480, "recorder", 640, 480)
    ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK_CAPTURE(opencvReplay, recorder_1280x720, "recorder", 1280, 720)
    ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK_CAPTURE(opencvReplay, ffv1_640x480, "ffv1", 640, 480)
    ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK_CAPTURE(opencvReplay, ffv1_1280x720, "ffv1", 1280, 720)
    ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
#endif


