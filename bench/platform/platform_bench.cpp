// Rendering one synthetic frame, per option set (the budget is 8 ms for
// 640 x 480 on one core so that the camera never holds the viewer back);
// decoding a lossless video and recording one.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/capture.h"
#include "platform/recorder.h"
#include "platform/synthetic_camera.h"

namespace {

void renderFrame(benchmark::State& state, const char* text) {
  capture::SyntheticOptions options;
  std::string error;
  if (!capture::parseSyntheticOptions(text, &options, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  capture::SyntheticCamera camera(options);
  std::vector<unsigned char> frame(camera.frameBytes());
  capture::GroundTruth truth;
  long k = 0;
  for (auto _ : state) {
    camera.render(k, frame.data(), frame.size(), &truth);
    benchmark::DoNotOptimize(frame.data());
    k += 7;  // walk the orbit: near and far poses alike
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK_CAPTURE(renderFrame, orbit_640x480, "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderFrame, near_static_640x480, "motion=static,distance=60,tilt=35")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderFrame, orbit_noise4_640x480, "noise=4")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderFrame, orbit_noise8_blur1_640x480, "noise=8,blur=1")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderFrame, shake_blur1_640x480, "motion=shake,blur=1")->Unit(benchmark::kMillisecond);

// --- video files --------------------------------------------------------------------------

namespace {

// A 640 x 480 lossless recording of 30 orbit frames (with camera-like noise,
// which is what makes lossless video large), made once per process.
class Recording {
 public:
  static const Recording& get() {
    static Recording recording;
    return recording;
  }
  std::string path;
  std::vector<std::vector<unsigned char>> frames;

 private:
  Recording() {
    char pattern[] = "/tmp/arv_bench_video_XXXXXX";
    dir_ = ::mkdtemp(pattern);
    path = dir_ + "/orbit.mkv";
    capture::SyntheticOptions options;
    options.noise = 2;
    capture::SyntheticCamera camera(options);
    std::string error;
    auto recorder = capture::FrameRecorder::open(path, &error);
    for (long k = 0; k < 30; ++k) {
      frames.emplace_back(camera.frameBytes());
      camera.render(k, frames.back().data(), frames.back().size(), nullptr);
      if (recorder) recorder->write(frames.back().data(), options.width, options.height, 30, &error);
    }
    if (recorder) recorder->close(&error);
  }
  ~Recording() { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

// Decoding one frame of the lossless recording and converting it to the
// frame layout (frame-exact replay, looping).
void BM_VideoDecodeLossless640x480(benchmark::State& state) {
  const Recording& recording = Recording::get();
  capture::CaptureConfig config;
  config.source = "video:" + recording.path + ",loop=1";
  config.frameExact = true;
  std::string error;
  auto video = capture::createCaptureDevice(config, &error);
  if (!video) {
    state.SkipWithError(error.c_str());
    return;
  }
  video->connect(0);
  video->setLive(1);
  std::vector<unsigned char> frame(recording.frames[0].size());
  unsigned char* planes[1] = {frame.data()};
  for (auto _ : state) {
    if (video->grab(planes, -1, 0) != 1) state.SkipWithError("no frame");
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VideoDecodeLossless640x480)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// Recording one 640 x 480 frame: UT Video into Matroska, or one PNG file.
void recordFrames(benchmark::State& state, const char* target) {
  const Recording& recording = Recording::get();
  char pattern[] = "/tmp/arv_bench_record_XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  const std::string path = dir + target;
  std::string error;
  auto recorder = capture::FrameRecorder::open(path, &error);
  if (!recorder) {
    state.SkipWithError(error.c_str());
    return;
  }
  size_t k = 0;
  for (auto _ : state) {
    if (!recorder->write(recording.frames[k++ % recording.frames.size()].data(), 640, 480, 30, &error))
      state.SkipWithError(error.c_str());
  }
  recorder->close(&error);
  state.SetItemsProcessed(state.iterations());
  std::filesystem::remove_all(dir);
}
BENCHMARK_CAPTURE(recordFrames, mkv_640x480, "/rec.mkv")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(recordFrames, png_folder_640x480, "/rec/")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
