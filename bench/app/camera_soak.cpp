// camera-soak [--frames N] [--window] [--model PATH] [--source SPEC]: the
// viewer's frame loop on the first camera (or the capture source SPEC, as
// --source takes it) for N frames (default 100000), measuring each frame and
// the process's resident memory. bench/soak runs it on the emulated webcam.
//
// Both run the viewer's run session (app/session.h) on the default camera,
// one stepSession() per frame. Headless: the session of --headless
// (bench/app/bench_session.h: detection and tracking, one view). --window:
// the windowed viewer's session (three views, detection on, the model drawn
// on the marker) in an 800 x 600 window, each frame uploaded and drawn as
// the viewer's idle callback does.
//
// Prints one line: frames, per-frame time percentiles in milliseconds (the
// time from one processed frame to the next, waiting for the camera
// included), the same of the viewer thread's CPU time (waiting excluded;
// with LP_NUM_THREADS=0 llvmpipe rasterises on that thread, so in the window
// it is the whole frame's work but the capture thread's), the resident
// memory after frame 1000 (or the first when fewer) and at the end, in kB.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/draw/hud_gl.h"
#include "app/draw/model_overlay.h"
#include "app/draw/view_gl.h"
#include "app/options.h"
#include "app/session.h"
#include "bench/app/bench_session.h"
#include "platform/stop_signals.h"
#include "platform/toolkit.h"

namespace {

using Clock = std::chrono::steady_clock;

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

long residentKb() {
  std::ifstream in("/proc/self/statm");
  long size = 0, resident = 0;
  in >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct Soak {
  long frames = 100000;
  std::vector<float> ms;
  std::vector<float> cpuMs;
  Clock::time_point last;
  double lastCpu = 0;
  std::string source;
  bool started = false;
  long rssEarly = 0;
  long rssEnd = 0;

  void frameDone() {
    const Clock::time_point now = Clock::now();
    const double cpu = threadCpuMs();
    if (started) {
      ms.push_back(std::chrono::duration<float, std::milli>(now - last).count());
      cpuMs.push_back(static_cast<float>(cpu - lastCpu));
    }
    started = true;
    last = now;
    lastCpu = cpu;
    const long done = static_cast<long>(ms.size()) + 1;
    if (done == std::min(1000L, frames)) rssEarly = residentKb();
    if (done % 10000 == 0) {
      std::fprintf(stderr, "camera-soak: %ld frames, %ld kB resident\n", done, residentKb());
    }
  }
};

Soak gSoak;
viewer::RunSession* gSession = nullptr;

// The viewer's redraw after a frame (its idle callback's), then the soak's bookkeeping.
void drawAfterFrame(viewer::RunSession& session) {
  viewer::ViewerState& state = session.state;
  int width = 0, height = 0;
  toolkit::canvasSize(state.canvas, &width, &height);
  viewer::renderFrame(state, width, height);
  toolkit::swapBuffers(state.canvas);
  gSoak.frameDone();
}

int soakIdle() {
  switch (viewer::stepSession(*gSession, viewer::uploadView, drawAfterFrame)) {
    case viewer::StepOutcome::kFrame:
    case viewer::StepOutcome::kNoFrame:
      break;
    case viewer::StepOutcome::kDone:
    case viewer::StepOutcome::kStalled:
    case viewer::StepOutcome::kFinished:
      toolkit::exitLoop();
      break;
  }
  return toolkit::kDefault;
}

int soakRedraw(toolkit::Element*) { return toolkit::kDefault; }

viewer::ViewerOptions soakOptions() {
  viewer::ViewerOptions options;
  options.frameLimit = gSoak.frames;
  options.detect = true;
  options.capture.source = gSoak.source;
  return options;
}

int runHeadless() {
  const viewer::ViewerOptions options = soakOptions();
  viewer::RunSession session;
  std::string error;
  if (!bench::openHeadlessSession(session, options, &error)) {
    std::fprintf(stderr, "camera-soak: %s\n", error.c_str());
    return viewer::closeSession(session, 1);
  }
  viewer::StepOutcome outcome = viewer::StepOutcome::kNoFrame;
  while (interrupt::stopSignal() == 0) {
    outcome = viewer::stepSession(session);
    if (outcome == viewer::StepOutcome::kNoFrame) {
      // As the batch waits for a camera that has no frame yet.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (outcome == viewer::StepOutcome::kFrame || outcome == viewer::StepOutcome::kDone) gSoak.frameDone();
    if (outcome != viewer::StepOutcome::kFrame) break;
  }
  gSoak.rssEnd = residentKb();
  const long done = session.state.framesProcessed;
  const int status = viewer::closeSession(session, session.state.exitStatus);
  return status == 0 && done == gSoak.frames ? 0 : 1;
}

int runWindow(const std::string& model) {
  const viewer::ViewerOptions options = soakOptions();
  viewer::RunSession session;
  viewer::ViewerState& state = session.state;
  if (!viewer::configureSession(session, options)) return 1;
  toolkit::setScripted(true);
  if (toolkit::open() != 0) return 1;
  toolkit::initInputMask();
  toolkit::registerGLCanvasClass();
  state.canvas = toolkit::createGLCanvas("soakDisplay");
  toolkit::setAttribute(state.canvas, "RASTERSIZE", "800x600");
  toolkit::setAttribute(state.canvas, "BUFFER", "DOUBLE");
  state.dialog = toolkit::createDialog(state.canvas);
  toolkit::setAttribute(state.dialog, "TITLE", "camera-soak");
  if (toolkit::map(state.dialog) != 0) {
    std::fprintf(stderr, "camera-soak: no window (is there a display?)\n");
    toolkit::close();
    return 1;
  }
  gSession = &session;
  toolkit::bindCallback("soakDisplay", soakRedraw);
  toolkit::bindCallback("tavo-idle", soakIdle);
  toolkit::makeCurrent(state.canvas);
  viewer::loadViewerModel(state, model);
  viewer::buildFont();
  viewer::createSlots(state);
  for (auto& slot : state.slots) viewer::createSlotTexture(*slot);
  state.slots[viewer::kDetectionView]->detect = options.detect;
  int status = 1;
  std::string error;
  if (!viewer::openSessionSource(session, options, &error)) {
    std::fprintf(stderr, "camera-soak: no camera: %s\n", error.c_str());
  } else if (viewer::startSession(session, options)) {
    toolkit::show(state.dialog);
    toolkit::mainLoop();
    gSoak.rssEnd = residentKb();
    status = state.framesProcessed >= gSoak.frames ? state.exitStatus : 1;
  }
  status = viewer::closeSession(session, status);
  toolkit::makeCurrent(state.canvas);
  viewer::releaseFont();
  for (auto& slot : state.slots) viewer::destroySlotTexture(*slot);
  toolkit::close();
  gSession = nullptr;
  return status;
}

float percentile(std::vector<float>& v, double p) {
  if (v.empty()) return 0;
  const size_t k = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
  return v[k];
}

}  // namespace

int main(int argc, char** argv) {
  bool window = false;
  std::string model;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--frames" && i + 1 < argc) {
      gSoak.frames = std::strtol(argv[++i], nullptr, 10);
    } else if (a == "--window") {
      window = true;
    } else if (a == "--model" && i + 1 < argc) {
      model = argv[++i];
    } else if (a == "--source" && i + 1 < argc) {
      gSoak.source = argv[++i];
    } else {
      std::fprintf(stderr, "usage: camera-soak [--frames N] [--window] [--model PATH] [--source SPEC]\n");
      return 2;
    }
  }
  if (gSoak.frames < 2 || gSoak.frames > 100000000) {
    std::fprintf(stderr, "camera-soak: --frames takes a number from 2 to 100000000\n");
    return 2;
  }
  gSoak.ms.reserve(static_cast<size_t>(gSoak.frames));
  gSoak.cpuMs.reserve(static_cast<size_t>(gSoak.frames));
  const int status = window ? runWindow(model) : runHeadless();
  std::vector<float>& ms = gSoak.ms;
  const size_t n = ms.size() + (gSoak.started ? 1 : 0);
  std::vector<float>& cpu = gSoak.cpuMs;
  std::printf("%s: %zu frames; per frame p50 %.2f ms, p90 %.2f ms, p99 %.2f ms, max %.2f ms; "
              "viewer thread CPU p50 %.2f ms, p90 %.2f ms; "
              "resident %ld kB after frame %ld, %ld kB at the end (%+ld kB)\n",
              window ? "window" : "headless", n, percentile(ms, 0.5), percentile(ms, 0.9), percentile(ms, 0.99),
              ms.empty() ? 0.0f : *std::max_element(ms.begin(), ms.end()), percentile(cpu, 0.5),
              percentile(cpu, 0.9), gSoak.rssEarly,
              std::min(1000L, gSoak.frames), gSoak.rssEnd, gSoak.rssEnd - gSoak.rssEarly);
  return status;
}
