// Rendering one synthetic frame, per option set; the budget is 8 ms for
// 640 x 480 on one core so that the camera never holds the viewer back.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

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
