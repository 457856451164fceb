// The detection view on 640 x 480 frames of the synthetic camera (frame 0 of
// its default orbit: the marker on its sheet at about 95 units). Frame 0 is
// rendered clean; frame 1 with blur 0.7 and sensor noise of 4 grey levels.
//
// These time the viewer's views as such, so they run on a viewer state:
// BM_DetectionView times processViewPixels() with detection on and the
// default settings (Luminance and Sobel 200, vertices shown), as the viewer
// runs it every frame. BM_DetectionViewPart splits it, timed with the
// thread's CPU clock (the machine is shared): 0 the state's MarkerDetector
// (its detect(), everything the view finds), 1 the frame copy and the
// overlays. The detector's own stages (luma, Sobel, labelling, hulls,
// identification) on these frames are bench_detection's BM_DetectorStage.
// BM_ColourView is a colour view with the same default filters on 3 channels.
//
// Run: build/release/bench/app/bench_views (about a minute)
#include <benchmark/benchmark.h>

#include <ctime>
#include <cstring>
#include <vector>

#include "app/frame/view_processing.h"
#include "app/frame/viewer_state.h"
#include "bench/app/bench_viewer.h"
#include "platform/synthetic_camera.h"

namespace {

using viewer::ViewerState;

// A state holding synthetic frame `which` with detection on in view 0.
struct Scene {
  ViewerState state;
  bool ready = false;
  explicit Scene(int which) {
    capture::SyntheticOptions o;
    if (which == 1) {
      o.blur = 0.7;
      o.noise = 4;
    }
    ready = bench::loadSyntheticFrame(state, o);
    state.slots[viewer::kDetectionView]->detect = true;
  }
};

void BM_DetectionView(benchmark::State& st) {
  Scene scene(static_cast<int>(st.range(0)));
  if (!scene.ready) return st.SkipWithError("no memory for the views");
  viewer::ImageSlot& view = *scene.state.slots[viewer::kDetectionView];
  for (auto _ : st) {
    viewer::processViewPixels(scene.state, view);
    benchmark::DoNotOptimize(view.current);
  }
  st.counters["found"] = scene.state.detector.found();
}
BENCHMARK(BM_DetectionView)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

double threadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void BM_DetectionViewPart(benchmark::State& st) {
  const int part = static_cast<int>(st.range(0));
  Scene scene(static_cast<int>(st.range(1)));
  if (!scene.ready) return st.SkipWithError("no memory for the views");
  ViewerState& s = scene.state;
  MarkerDetector& detector = s.detector;
  viewer::ImageSlot& view = *s.slots[viewer::kDetectionView];
  const int w = s.frame.width, h = s.frame.height;
  const std::size_t frameBytes = static_cast<std::size_t>(w) * h * 3;
  for (auto _ : st) {
    double t[3];
    t[0] = threadSeconds();
    detector.detect(s.frame.data, w, h);
    t[1] = threadSeconds();
    std::memcpy(view.current, s.frame.data, frameBytes);
    viewer::drawDetectionOverlays(s, *detector.extractor(), w, h, view.current, view.other);
    t[2] = threadSeconds();
    st.SetIterationTime(t[part + 1] - t[part]);
  }
  static const char* const names[] = {"MarkerDetector::detect", "copy+overlays"};
  st.SetLabel(names[part]);
  st.counters["found"] = detector.found();
}
BENCHMARK(BM_DetectionViewPart)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseManualTime()
    ->Iterations(2000)  // each runs the whole view; the overlays alone would need millions
    ->Unit(benchmark::kMicrosecond);

void BM_ColourView(benchmark::State& st) {
  Scene scene(0);
  if (!scene.ready) return st.SkipWithError("no memory for the views");
  viewer::ImageSlot& view = *scene.state.slots[1];
  for (auto _ : st) {
    viewer::processViewPixels(scene.state, view);
    benchmark::DoNotOptimize(view.current);
  }
}
BENCHMARK(BM_ColourView)->Unit(benchmark::kMicrosecond);

}  // namespace
