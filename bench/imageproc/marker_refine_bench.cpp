// Sub-pixel refinement of the eight marker points on rendered 640 x 480
// colour frames of the synthetic camera (a still marker tilted 35 degrees at
// 60 and at 150 units, noise 4), starting from the true points rounded to
// whole pixels and pushed a pixel outward as the hull's vertices are. The
// argument is the distance. BM_RefineGrey runs on the frame's luma instead
// of its colour.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "imageproc/filters.h"
#include "imageproc/marker_refine.h"
#include "platform/synthetic_camera.h"

namespace {

struct Scene {
  std::vector<unsigned char> bgr, grey;
  MarkerPoints start;
  int width = 0, height = 0;
};

Scene makeScene(double distance) {
  capture::SyntheticOptions o;
  o.motion = capture::SyntheticMotion::Static;
  o.distance = distance;
  o.tilt = 35;
  o.noise = 4;
  capture::SyntheticCamera camera(o);
  Scene s;
  s.width = o.width;
  s.height = o.height;
  s.bgr.resize(camera.frameBytes());
  s.grey.resize(static_cast<size_t>(o.width) * o.height);
  capture::GroundTruth truth;
  camera.render(0, s.bgr.data(), s.bgr.size(), &truth);
  convertToLuma(o.width, o.height, s.bgr.data(), s.grey.data());
  double cx = 0, cy = 0;
  for (int i = 0; i < 4; ++i) cx += truth.points[i][0] / 4, cy += truth.points[i][1] / 4;
  for (int i = 0; i < 8; ++i) {
    const double dx = truth.points[i][0] - cx, dy = truth.points[i][1] - cy;
    const double n = std::hypot(dx, dy);
    s.start.points[i] = {static_cast<int32_t>(std::lround(truth.points[i][0] + dx / n)),
                         static_cast<int32_t>(std::lround(truth.points[i][1] + dy / n))};
  }
  return s;
}

void run(benchmark::State& state, bool colour) {
  const Scene s = makeScene(static_cast<double>(state.range(0)));
  const GreyImage image{colour ? s.bgr.data() : s.grey.data(), s.width, s.height, colour ? 3 : 1};
  RefinedMarkerPoints out;
  if (!refineMarkerPoints(image, s.start, &out)) state.SkipWithError("refinement refused the frame");
  for (auto _ : state) {
    benchmark::DoNotOptimize(refineMarkerPoints(image, s.start, &out));
    benchmark::ClobberMemory();
  }
}

void BM_RefineColour(benchmark::State& state) { run(state, true); }
void BM_RefineGrey(benchmark::State& state) { run(state, false); }

BENCHMARK(BM_RefineColour)->Arg(40)->Arg(60)->Arg(150)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefineGrey)->Arg(60)->Arg(150)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
