// The library's detection on one 640 x 480 frame, as a program hands it: BGR
// with rows from the top (OpenCV's and NumPy's layout, so the detector
// copies it into its own bottom-up buffer first), and for comparison in the
// viewer's own layout, read where it lies. python_vs_cpp.py times the Python
// module on the same frame: ARV_BENCH_FRAME names a raw 640 x 480 BGR file,
// rows from the top, to time instead of the synthetic camera's frame 10.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "arviewer/arviewer.h"
#include "platform/synthetic_camera.h"

namespace {

constexpr int kW = 640, kH = 480;

std::vector<std::uint8_t> topDownFrame() {
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(kW) * kH * 3);
  if (const char* path = std::getenv("ARV_BENCH_FRAME")) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr || std::fread(frame.data(), 1, frame.size(), f) != frame.size()) std::abort();
    std::fclose(f);
    return frame;
  }
  capture::SyntheticOptions options;
  capture::SyntheticCamera camera(options);
  std::vector<std::uint8_t> bottomUp(camera.frameBytes());
  camera.render(10, bottomUp.data(), bottomUp.size(), nullptr);
  const std::size_t row = static_cast<std::size_t>(kW) * 3;
  for (int r = 0; r < kH; ++r) std::copy_n(&bottomUp[(kH - 1 - r) * row], row, &frame[r * row]);
  return frame;
}

void run(benchmark::State& state, arviewer::RowOrder rows) {
  std::vector<std::uint8_t> frame = topDownFrame();
  if (rows == arviewer::RowOrder::kBottomFirst) {
    const std::vector<std::uint8_t> top = frame;
    const std::size_t row = static_cast<std::size_t>(kW) * 3;
    for (int r = 0; r < kH; ++r) std::copy_n(&top[(kH - 1 - r) * row], row, &frame[r * row]);
  }
  arviewer::Detector detector;
  arviewer::Frame f;
  f.data = frame.data();
  f.width = kW;
  f.height = kH;
  f.rows = rows;
  if (!detector.detect(f).found) state.SkipWithError("no marker in the frame");
  for (auto _ : state) benchmark::DoNotOptimize(detector.detect(f));
}

// OpenCV's layout: the one the Python module is given.
void BM_DetectTopDownBgr(benchmark::State& state) { run(state, arviewer::RowOrder::kTopFirst); }
BENCHMARK(BM_DetectTopDownBgr)->Unit(benchmark::kMicrosecond);

// The viewer's layout: no copy.
void BM_DetectBottomUpBgr(benchmark::State& state) { run(state, arviewer::RowOrder::kBottomFirst); }
BENCHMARK(BM_DetectBottomUpBgr)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
