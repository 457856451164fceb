// The helicopter in the viewer: loading it (reading the .3ds file, building
// the scene through the factory, reading and uploading its texture) and
// drawing it over an 800 x 600 window as drawModel() does every frame, each
// draw finished with glFinish so that the time is the renderer's (llvmpipe
// under xvfb-run here). BM_Frame is one frame's clear and finish without the
// model; BM_Frame/model adds the helicopter: 1 / time is frames per second.
//
// Run: xvfb-run -a -s "-screen 0 1024x768x24" build/release/bench/app/bench_model
#include <GL/gl.h>
#include <GL/glu.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "app/draw/model_overlay.h"
#include "app/frame/viewer_state.h"
#include "import3ds/model_loader.h"
#include "platform/toolkit.h"

#ifndef ASSET_MODEL
#error "ASSET_MODEL names the helicopter"
#endif
#ifndef ASSET_DIR
#error "ASSET_DIR names its folder"
#endif

namespace {

constexpr int kW = 800, kH = 600;

bool openCanvas() {
  static int state = 0;  // 0 not tried, 1 open, -1 failed
  if (state != 0) return state > 0;
  state = -1;
  if (toolkit::open() != 0) return false;
  toolkit::Element* canvas = toolkit::createGLCanvas("bench");
  toolkit::setAttribute(canvas, "RASTERSIZE", "800x600");
  toolkit::Element* dialog = toolkit::createDialog(canvas);
  toolkit::setAttribute(dialog, "VISIBLE", "NO");
  if (toolkit::map(dialog) != 0) return false;
  toolkit::makeCurrent(canvas);
  state = 1;
  return true;
}

// The marker 70 units ahead, seen 40 degrees from its normal.
void loadCamera() {
  glViewport(0, 0, kW, kH);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(40.0, double(kW) / kH, 10.0, 300.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslatef(0, 0, -70);
  glRotatef(-40, 1, 0, 0);
}

void BM_LoadHelicopter(benchmark::State& state) {
  if (!openCanvas()) return state.SkipWithError("no OpenGL canvas");
  // The loader's messages go to /dev/null while it runs.
  std::fflush(stdout);
  const int saved = dup(1);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  for (auto _ : state) {
    std::unique_ptr<Group> root(loadModel("Helicoptero", ASSET_MODEL, ASSET_DIR, true));
    if (!root) state.SkipWithError("cannot load the helicopter");
    benchmark::DoNotOptimize(root.get());
  }
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  close(null);
}
BENCHMARK(BM_LoadHelicopter)->Unit(benchmark::kMillisecond);

void BM_Frame(benchmark::State& state) {
  if (!openCanvas()) return state.SkipWithError("no OpenGL canvas");
  viewer::ViewerState viewer;
  if (state.range(0) != 0) {
    viewer.model.reset(loadModel("Helicoptero", ASSET_MODEL, ASSET_DIR, true));
    if (!viewer.model) return state.SkipWithError("cannot load the helicopter");
  }
  loadCamera();
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    viewer::drawModel(viewer);
    glFinish();
  }
  state.SetLabel(state.range(0) != 0 ? "model" : "no model");
}
BENCHMARK(BM_Frame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
