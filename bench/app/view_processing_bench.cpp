// The detection view on 640 x 480 frames of the synthetic camera (frame 0 of
// its default orbit: the marker on its sheet at about 95 units). Frame 0 is
// rendered clean; frame 1 with blur 0.7 and sensor noise of 4 grey levels.
//
// BM_DetectionView times processViewPixels() with detection on and the
// default settings (Luminance and Sobel 200, vertices shown), as the viewer
// runs it every frame. BM_DetectionStage runs the same steps one after the
// other and reports one of them, timed with the thread's CPU clock (the
// machine is shared): 0 luma, 1 Sobel, 2 labelling, 3 hulls, 4
// identification, 5 frame copy and overlays, 6 clearing the blobs.
// BM_ColourView is a colour view with the same default filters on 3 channels.
//
// Run: build/views-rel/bench/app/bench_views (about a minute)
#include <benchmark/benchmark.h>

#include <ctime>
#include <cstring>
#include <vector>

#include "app/frame/view_processing.h"
#include "app/frame/viewer_state.h"
#include "imageproc/filters.h"
#include "platform/synthetic_camera.h"

namespace {

using viewer::ViewerState;

constexpr int kW = 640;
constexpr int kH = 480;

// A state holding synthetic frame `which` with detection on in view 0.
struct Scene {
  ViewerState state;
  explicit Scene(int which) {
    capture::SyntheticOptions o;
    if (which == 1) {
      o.blur = 0.7;
      o.noise = 4;
    }
    capture::SyntheticCamera camera(o);
    viewer::createSlots(state);
    viewer::ensureViewBuffers(state, kW, kH);
    state.frame.width = kW;
    state.frame.height = kH;
    viewer::prepareViews(state, kW, kH);
    camera.render(0, state.frame.data, camera.frameBytes(), nullptr);
    state.slots[viewer::kDetectionView]->detect = true;
  }
};

void BM_DetectionView(benchmark::State& st) {
  Scene scene(static_cast<int>(st.range(0)));
  viewer::ImageSlot& view = *scene.state.slots[viewer::kDetectionView];
  for (auto _ : st) {
    viewer::processViewPixels(scene.state, view);
    benchmark::DoNotOptimize(view.current);
  }
  st.counters["found"] = scene.state.detector.points.points[0].x != -1;
}
BENCHMARK(BM_DetectionView)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

double threadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void BM_DetectionStage(benchmark::State& st) {
  const int stage = static_cast<int>(st.range(0));
  Scene scene(static_cast<int>(st.range(1)));
  ViewerState& s = scene.state;
  BlobExtractor& ex = *s.detector.extractor();
  std::uint8_t* luma = s.slots[0]->current;
  std::uint8_t* edges = s.slots[0]->other;
  std::vector<std::uint8_t> picture(static_cast<std::size_t>(kW) * kH * 3);
  for (auto _ : st) {
    double t[8];
    t[0] = threadSeconds();
    convertToLuma(kW, kH, s.frame.data, luma);
    t[1] = threadSeconds();
    filterSobel(kW, kH, 200, luma, edges, 1);
    t[2] = threadSeconds();
    ex.labelImage(edges);
    t[3] = threadSeconds();
    ex.buildHulls();
    t[4] = threadSeconds();
    findMarkerPoints(ex, s.detector.points, s.detector.search);
    t[5] = threadSeconds();
    std::memcpy(picture.data(), s.frame.data, picture.size());
    viewer::drawDetectionOverlays(s, ex, kW, kH, picture.data(), luma);
    t[6] = threadSeconds();
    ex.clearBlobs();
    t[7] = threadSeconds();
    st.SetIterationTime(t[stage + 1] - t[stage]);
  }
  static const char* const names[] = {"luma", "Sobel", "labelImage", "buildHulls", "findMarkerPoints",
                                      "copy+overlays", "clearBlobs"};
  st.SetLabel(names[stage]);
}
BENCHMARK(BM_DetectionStage)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {0, 1}})
    ->UseManualTime()
    ->Iterations(2000)  // each runs the whole frame; short stages would need millions
    ->Unit(benchmark::kMicrosecond);

void BM_ColourView(benchmark::State& st) {
  Scene scene(0);
  viewer::ImageSlot& view = *scene.state.slots[1];
  for (auto _ : st) {
    viewer::processViewPixels(scene.state, view);
    benchmark::DoNotOptimize(view.current);
  }
}
BENCHMARK(BM_ColourView)->Unit(benchmark::kMicrosecond);

}  // namespace
