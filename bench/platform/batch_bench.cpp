// The headless batch's frames per second over a 640 x 480 lossless video of
// the synthetic camera's orbit: one frame is one stepSession() of the batch's
// run session (bench/app/bench_session.h), so decoding and converting the
// frame (frame-exact, looping), the detection view with detection on, the
// tracking and the run's files are those of --headless; and the same with
// the recording of every frame to a lossless video in Matroska (--record x.mkv). The
// detector and the tracker alone are timed by bench_detection and
// bench_tracking.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/session.h"
#include "bench/app/bench_session.h"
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
  viewer::ViewerOptions options;
  options.headless = true;
  options.capture.source = "video:" + recording.path + ",loop=1";
  if (record) {
    options.recordPath = recording.dir + "/again.mkv";
    options.overwrite = true;
  }
  viewer::RunSession session;
  std::string error;
  if (!bench::openHeadlessSession(session, options, &error)) {
    viewer::closeSession(session, 1);
    return bench.SkipWithError(error.c_str());
  }
  for (auto _ : bench) {
    viewer::StepOutcome outcome;
    while ((outcome = viewer::stepSession(session)) == viewer::StepOutcome::kNoFrame) {
    }
    if (outcome != viewer::StepOutcome::kFrame) {
      bench.SkipWithError("the video gave no frame");
      break;
    }
  }
  if (viewer::closeSession(session, 0) != 0) bench.SkipWithError("the run's files were not completed");
  bench.SetItemsProcessed(bench.iterations());
}

}  // namespace

BENCHMARK_CAPTURE(batchFrame, detect_track_640x480, false)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(batchFrame, detect_track_record_640x480, true)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
