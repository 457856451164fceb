// Solving a lens from 50 views (the corners and 24 samples a side, noise
// 0.2 px on the corners and 0.1 px on the samples) through a webcam-like
// lens, as --calibrate-camera does at the end of its run. Goal: under 2 s.
#include <benchmark/benchmark.h>

#include <vector>

#include "tests/tracking/lens_views.h"
#include "tracking/lens_calibration.h"

namespace {

void BM_LensCalibrate(benchmark::State& state) {
  const Lens truth = lens_views::webcamLens();
  const int count = static_cast<int>(state.range(0));
  const std::vector<CalibrationView> views =
      lens_views::makeSet(truth, {count, 10, 45, 16, 55, 110, 42}, 0.2, 0.1, 24);
  LensCalibration result;
  for (auto _ : state) {
    const int status = lens_calibrate(views.data(), static_cast<int>(views.size()), truth.width, truth.height,
                                      &result, nullptr);
    benchmark::DoNotOptimize(status);
  }
  state.counters["views"] = result.views;
  state.counters["rms_px"] = result.rms;
  state.counters["iterations"] = result.iterations;
}
BENCHMARK(BM_LensCalibrate)->Arg(24)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace
