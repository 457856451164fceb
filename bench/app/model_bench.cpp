// The helicopter in the viewer: loading it (reading the .3ds file, building
// the scene through the factory, reading and uploading its texture) and
// drawing it over an 800 x 600 window as drawModel() does every frame, each
// draw finished with glFinish so that the time is the renderer's (llvmpipe
// under xvfb-run here). BM_Frame is one frame's clear and finish without the
// model; BM_Frame/model adds the helicopter: 1 / time is frames per second.
// BM_LoadLarge and BM_Frame/2 do the same for a generated model of 70,400
// faces in 22 objects (three materials each, one textured with the
// helicopter's 512 x 256 livery, smoothing groups, texture coordinates)
// without keyframer data, as many exporters write it: every object stands
// under the root at its own coordinates.
//
// Run: xvfb-run -a -s "-screen 0 1024x768x24" build/release/bench/app/bench_model
#include <GL/gl.h>
#include <GL/glu.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <memory>

#include "app/draw/model_overlay.h"
#include "app/frame/viewer_state.h"
#include "import3ds/model_loader.h"
#include "scene/group.h"
#include "scene/shape.h"
#include "bench/app/bench_canvas.h"
#include "platform/toolkit.h"
#include "tests/import3ds/writer3ds.h"

#ifndef ASSET_MODEL
#error "ASSET_MODEL names the helicopter"
#endif
#ifndef ASSET_DIR
#error "ASSET_DIR names its folder"
#endif

namespace {

constexpr int kW = bench::kCanvasWidth, kH = bench::kCanvasHeight;

using bench::openCanvas;

// The large model as a file in a folder of its own, with the helicopter's
// livery as its texture "paint.png" (written once, removed at exit).
const std::string& largeModelFolder() {
  static const std::string folder = "/tmp/bench_model_large_" + std::to_string(getpid());
  return folder;
}

const char* largeModelPath() {
  static const std::string path = [] {
    std::error_code error;
    std::filesystem::create_directories(largeModelFolder(), error);
    std::filesystem::copy_file(std::string(ASSET_DIR) + "/helicoptero.png", largeModelFolder() + "/paint.png",
                               std::filesystem::copy_options::overwrite_existing, error);
    if (error) return std::string();
    const std::string p = largeModelFolder() + "/large.3ds";
    const w3ds::Bytes bytes = w3ds::largeModel(70000, nullptr, false);
    std::FILE* f = std::fopen(p.c_str(), "wb");
    if (f == nullptr) return std::string();
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !ok) return std::string();
    return p;
  }();
  // Registered once the names are made, so it runs before they are destroyed.
  static const bool removeAtExit = std::atexit([] {
    std::error_code error;
    std::filesystem::remove_all(largeModelFolder(), error);
  }) == 0;
  (void)removeAtExit;
  return path.c_str();
}

Group* loadQuietly(const char* name, const char* path, const char* textures) {
  std::fflush(stdout);
  const int saved = dup(1);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  Group* root = loadModel(name, path, textures, true);
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  close(null);
  return root;
}

int countFaces(const Node& node) {
  const std::string kind = node.className();
  int faces = 0;
  if (kind == "Group") {
    for (PtrList::Cell* c = static_cast<const Group&>(node).children().nodes().begin(); c != nullptr; c = c->next)
      faces += countFaces(*static_cast<const Node*>(c->value));
  } else if (kind == "Object") {
    for (PtrList::Cell* c = static_cast<const Object&>(node).shapeUses().begin(); c != nullptr; c = c->next)
      faces += static_cast<const Object::ShapeUse*>(c->value)->shape->getPrimitiveCount();
  }
  return faces;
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

void BM_LoadLarge(benchmark::State& state) {
  if (!openCanvas()) return state.SkipWithError("no OpenGL canvas");
  if (largeModelPath()[0] == '\0') return state.SkipWithError("cannot write the model file");
  int faces = 0;
  for (auto _ : state) {
    std::unique_ptr<Group> root(loadQuietly("Large", largeModelPath(), largeModelFolder().c_str()));
    if (!root) return state.SkipWithError("cannot load the large model");
    state.PauseTiming();
    faces = countFaces(*root);
    state.ResumeTiming();
  }
  state.counters["faces"] = faces;
}
BENCHMARK(BM_LoadLarge)->Unit(benchmark::kMillisecond);

void BM_Frame(benchmark::State& state) {
  if (!openCanvas()) return state.SkipWithError("no OpenGL canvas");
  viewer::ViewerState viewer;
  if (state.range(0) == 1) {
    viewer.model.reset(loadModel("Helicoptero", ASSET_MODEL, ASSET_DIR, true));
    if (!viewer.model) return state.SkipWithError("cannot load the helicopter");
  } else if (state.range(0) == 2) {
    viewer.model.reset(loadQuietly("Large", largeModelPath(), largeModelFolder().c_str()));
    if (!viewer.model) return state.SkipWithError("cannot load the large model");
    state.counters["faces"] = countFaces(*viewer.model);
  }
  loadCamera();
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    viewer::drawModel(viewer);
    glFinish();
  }
  static const char* const labels[] = {"no model", "helicopter", "70,400 faces, no keyframer"};
  state.SetLabel(labels[state.range(0)]);
}
BENCHMARK(BM_Frame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
