// The headless batch's frames per second over a 640 x 480 lossless video of
// the synthetic camera's orbit: per frame, decoding and converting the frame
// (frame-exact, looping), the detection view with detection on and the
// tracking chain, as --headless runs them; and the same with the recording
// of every frame to a lossless video in Matroska (--record x.mkv).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/output/recording.h"
#include "app/frame/tracking_chain.h"
#include "app/frame/view_processing.h"
#include "app/frame/frame_step.h"
#include "app/frame/viewer_state.h"
#include "platform/recorder.h"
#include "platform/synthetic_camera.h"

namespace {

// 30 frames of the orbit with sensor noise, made once.
struct Recording {
  std::string dir, path;
  Recording() {
    char pattern[] = "/tmp/arv_bench_batch_XXXXXX";
    dir = ::mkdtemp(pattern);
    path = dir + "/orbit.mkv";
    capture::SyntheticOptions options;
    options.noise = 2;
    capture::SyntheticCamera camera(options);
    std::vector<unsigned char> frame(camera.frameBytes());
    std::string error;
    auto recorder = capture::FrameRecorder::open(path, &error);
    for (long k = 0; recorder && k < 30; ++k) {
      camera.render(k, frame.data(), frame.size(), nullptr);
      recorder->write(frame.data(), options.width, options.height, 30, &error);
    }
    if (recorder) recorder->close(&error);
  }
  ~Recording() { std::filesystem::remove_all(dir); }
};

void batchFrame(benchmark::State& bench, bool record) {
  static Recording recording;
  viewer::ViewerState state;
  viewer::createSlots(state);
  state.threeViewMode = false;
  state.slots[viewer::kDetectionView]->detect = true;
  viewer::setupTracking(state);
  capture::CaptureConfig config;
  config.source = "video:" + recording.path + ",loop=1";
  config.frameExact = true;
  std::string error;
  state.device = capture::createCaptureDevice(config, &error);
  if (!state.device) {
    bench.SkipWithError(error.c_str());
    return;
  }
  state.device->connect(0);
  state.device->setLive(1);
  if (record && !viewer::openRecording(state, recording.dir + "/again.mkv", true, &error)) {
    bench.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : bench) {
    if (!viewer::idleStep(state)) bench.SkipWithError("no frame");
    viewer::updateTracking(state, state.frame.width, state.frame.height);
    viewer::recordFrame(state);
  }
  viewer::finishRecording(state);
  viewer::releaseViewBuffers(state);
  viewer::releaseTracking(state);
  bench.SetItemsProcessed(bench.iterations());
}

}  // namespace

BENCHMARK_CAPTURE(batchFrame, detect_track_640x480, false)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(batchFrame, detect_track_record_640x480, true)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
