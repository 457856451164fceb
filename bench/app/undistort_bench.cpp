// The picture shown undistorted (--camera): building the undistortion grid
// for a 640 x 480 frame (once per lens and frame size), and a one-view frame
// drawn over an 800 x 600 window as captured and through the grid, each
// finished with glFinish so that the time is the renderer's (llvmpipe under
// xvfb-run here). The difference of the two BM_View rows is the per-frame
// cost of showing the picture undistorted; BM_View/2 is a gentler lens, whose
// grid has fewer, larger cells.
//
// Run: xvfb-run -a -s "-screen 0 1024x768x24" build/release/bench/app/bench_undistort
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "app/draw/view_gl.h"
#include "app/frame/undistort_grid.h"
#include "app/frame/viewer_state.h"
#include "bench/app/bench_canvas.h"
#include "bench/app/bench_viewer.h"
#include "platform/synthetic_camera.h"

namespace {

constexpr int kW = bench::kCanvasWidth, kH = bench::kCanvasHeight;
constexpr char kWebcam[] = "motion=static,distance=60,tilt=35,k1=-0.3,k2=0.1,cx=332,cy=227.5";
// A lens whose grid takes 32-pixel cells (k1 = -0.3 takes 16).
constexpr char kGentle[] = "motion=static,distance=60,tilt=35,k1=-0.05,k2=0.01,cx=332,cy=227.5";

using bench::openCanvas;

capture::SyntheticOptions webcam(const char* text = kWebcam) {
  capture::SyntheticOptions o;
  std::string error;
  capture::parseSyntheticOptions(text, &o, &error);
  return o;
}

void BM_UndistortGridBuild(benchmark::State& state) {
  const Lens lens = capture::syntheticLens(webcam());
  for (auto _ : state) {
    viewer::UndistortGrid grid;
    viewer::buildUndistortGrid(lens, &grid);
    benchmark::DoNotOptimize(grid.source.data());
  }
}
BENCHMARK(BM_UndistortGridBuild)->Unit(benchmark::kMicrosecond);

void BM_View(benchmark::State& state) {
  if (!openCanvas()) return state.SkipWithError("no OpenGL canvas");
  const capture::SyntheticOptions options = webcam(state.range(0) == 2 ? kGentle : kWebcam);
  viewer::ViewerState viewer;
  viewer.panel.threeViewMode = false;
  if (!bench::loadSyntheticFrame(viewer, options)) return state.SkipWithError("no memory");
  for (auto& slot : viewer.slots) viewer::createSlotTexture(*slot);
  viewer::ImageSlot& slot = *viewer.slots[0];
  std::memcpy(slot.current, viewer.frame.data, static_cast<std::size_t>(options.width) * options.height * 3);
  viewer::uploadView(viewer, slot);
  if (state.range(0) != 0) {
    // As --camera with the file --write-camera writes for this camera.
    viewer.tracker.haveCameraFile = true;
    viewer.tracker.cameraFilePath = "webcam";
    viewer.tracker.cameraFileLens = capture::syntheticFileLens(options);
    std::string error;
    if (!viewer.tracker.fitLens(options.width, options.height, &error)) return state.SkipWithError(error.c_str());
  }
  for (auto _ : state) {
    viewer::renderFrame(viewer, kW, kH);
    glFinish();
  }
  static const char* const kLabel[] = {"as captured", "undistorted, k1 = -0.3", "undistorted, k1 = -0.05"};
  state.SetLabel(kLabel[state.range(0)]);
  for (auto& s : viewer.slots) viewer::destroySlotTexture(*s);
  viewer::releaseViewBuffers(viewer);
}
BENCHMARK(BM_View)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
