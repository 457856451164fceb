// camera-soak [--frames N] [--window] [--model PATH] [--source SPEC]
//             [--size WxH] [--work-ms MS]: the viewer's frame loop on the
// first camera (or the capture source SPEC, as --source takes it) for N
// frames (default 100000), measuring each frame, the age of the camera's
// frames and the process's resident memory. --size asks the camera for
// frames of that size (default its 640 x 480); --work-ms adds a busy wait of
// MS milliseconds to every frame, after its processing, so that the viewer is
// slower than the camera by a known amount. bench/soak runs it on the
// emulated webcam.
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
//
// Then a line of ages: how long before the viewer's grab took a frame its
// camera captured it (CaptureDevice::captureTimeNs: the driver's time stamp),
// and how long before the frame was shown (after the window's buffer swap;
// headless, once the frame's step, tracking and files included, is done),
// percentiles in milliseconds beside the source's frame period; and, under
// the emulated webcam (tools/fake_webcam.h), how many frames the camera
// produced while the viewer took its frames, how many of those found no
// queued buffer, and so how many the viewer never saw. The first frame,
// taken while the stream starts, is left out of every figure.
#include <dlfcn.h>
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
#include "platform/capture.h"
#include "platform/frame_exchange.h"
#include "platform/stop_signals.h"
#include "platform/toolkit.h"
#include "tools/fake_webcam.h"

namespace {

using Clock = std::chrono::steady_clock;

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// The second number in statm is the resident size in pages; with 4096-byte pages each counts as 4
// kB. If the file cannot be read, the result is 0.
long residentKb() {
  std::ifstream in("/proc/self/statm");
  long size = 0, resident = 0;
  in >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The emulated webcam's counters when it is loaded; zeros otherwise.
ArvFakeWebcamStats webcamStats(bool* loaded) {
  ArvFakeWebcamStats s{};
  const auto fn = reinterpret_cast<ArvFakeWebcamStatsFn>(dlsym(RTLD_DEFAULT, "arv_fake_webcam_stats"));
  *loaded = fn != nullptr;
  if (fn) fn(&s);
  return s;
}

struct Soak {
  long frames = 100000;
  int width = 0, height = 0;  // --size
  double workMs = 0;
  double frameRate = 0;  // the source's, frames per second; 0: unknown
  // Ages of the frames in ms: at the grab that took each, and when it was shown.
  std::vector<float> pickupAgeMs;
  std::vector<float> shownAgeMs;
  std::int64_t captureNs = 0;  // of the frame being processed; 0: unknown
  long taken = 0;              // grabs that took a frame
  bool haveWebcam = false;
  ArvFakeWebcamStats webcamAtFirst{}, webcamAtEnd{};
  std::vector<float> ms;
  std::vector<float> cpuMs;
  Clock::time_point last;
  double lastCpu = 0;
  std::string source;
  bool started = false;
  long rssEarly = 0;
  long rssEnd = 0;

  // The viewer's grab took a frame captured at captureNs.
  void frameTaken(std::int64_t frameCaptureNs) {
    const std::int64_t now = capture::monotonicNowNs();
    if (++taken == 1) {
      webcamAtFirst = webcamStats(&haveWebcam);
    } else if (frameCaptureNs > 0) {
      pickupAgeMs.push_back(static_cast<float>(static_cast<double>(now - frameCaptureNs) * 1e-6));
    }
    captureNs = frameCaptureNs;
  }

  void frameDone() {
    const Clock::time_point now = Clock::now();
    const double cpu = threadCpuMs();
    if (started) {
      ms.push_back(std::chrono::duration<float, std::milli>(now - last).count());
      cpuMs.push_back(static_cast<float>(cpu - lastCpu));
      if (captureNs > 0)
        shownAgeMs.push_back(static_cast<float>(static_cast<double>(capture::monotonicNowNs() - captureNs) * 1e-6));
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

// The session's device as it is, with every frame the viewer's grab takes
// noted (Soak::frameTaken) the moment the grab hands it over.
class TimedDevice : public capture::CaptureDevice {
 public:
  explicit TimedDevice(std::unique_ptr<capture::CaptureDevice> device) : device_(std::move(device)) {}
  int connect(int index) override { return device_->connect(index); }
  int setLive(int live) override { return device_->setLive(live); }
  int queryLive(int query) override { return device_->queryLive(query); }
  int showDialog(int number, void* parent) override { return device_->showDialog(number, parent); }
  void frameSize(int* width, int* height) override { device_->frameSize(width, height); }
  int grab(unsigned char* const* planes, int mode, int timeoutMs) override {
    return noted(device_->grab(planes, mode, timeoutMs));
  }
  int grabFrame(unsigned char** frame, std::size_t bytes, int timeoutMs) override {
    return noted(device_->grabFrame(frame, bytes, timeoutMs));
  }
  const capture::GroundTruth* groundTruth() const override { return device_->groundTruth(); }
  std::int64_t captureTimeNs() const override { return device_->captureTimeNs(); }
  std::string describe() const override { return device_->describe(); }
  double frameRate() const override { return device_->frameRate(); }
  long frameCount() const override { return device_->frameCount(); }
  bool finished() override { return device_->finished(); }
  std::string trouble() override { return device_->trouble(); }
  long restarts() override { return device_->restarts(); }

 private:
  int noted(int got) {
    if (got == 1) gSoak.frameTaken(device_->captureTimeNs());
    return got;
  }
  std::unique_ptr<capture::CaptureDevice> device_;
};

void timeDevice(viewer::ViewerState& state) {
  if (state.device) state.device = std::make_unique<TimedDevice>(std::move(state.device));
}

// --work-ms: a slower viewer, by the same amount every frame.
void busyWork() {
  if (gSoak.workMs <= 0) return;
  const Clock::time_point end =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(gSoak.workMs));
  while (Clock::now() < end) {
  }
}

void headlessAfterFrame(viewer::RunSession&) { busyWork(); }

// The viewer's redraw after a frame (its idle callback's), then the soak's bookkeeping.
void drawAfterFrame(viewer::RunSession& session) {
  busyWork();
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

// Redraw requests draw nothing, which keeps drawing outside soakIdle() out of the measured work.
int soakRedraw(toolkit::Element*) { return toolkit::kDefault; }

viewer::ViewerOptions soakOptions() {
  viewer::ViewerOptions options;
  options.frameLimit = gSoak.frames;
  options.detect = true;
  options.capture.source = gSoak.source;
  options.capture.width = gSoak.width;
  options.capture.height = gSoak.height;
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
  timeDevice(session.state);
  viewer::StepOutcome outcome = viewer::StepOutcome::kNoFrame;
  while (interrupt::stopSignal() == 0) {
    outcome = viewer::stepSession(session, nullptr, headlessAfterFrame);
    if (outcome == viewer::StepOutcome::kNoFrame) {
      // As the batch waits for a camera that has no frame yet.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (outcome == viewer::StepOutcome::kFrame || outcome == viewer::StepOutcome::kDone) gSoak.frameDone();
    if (outcome != viewer::StepOutcome::kFrame) break;
  }
  gSoak.webcamAtEnd = webcamStats(&gSoak.haveWebcam);
  gSoak.frameRate = session.state.device->frameRate();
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
  } else {
    timeDevice(state);
    if (viewer::startSession(session, options)) {
      toolkit::show(state.dialog);
      toolkit::mainLoop();
      gSoak.webcamAtEnd = webcamStats(&gSoak.haveWebcam);
      gSoak.frameRate = state.device->frameRate();
      gSoak.rssEnd = residentKb();
      status = state.framesProcessed >= gSoak.frames ? state.exitStatus : 1;
    }
  }
  status = viewer::closeSession(session, status);
  toolkit::makeCurrent(state.canvas);
  viewer::releaseFont();
  for (auto& slot : state.slots) viewer::destroySlotTexture(*slot);
  toolkit::close();
  gSession = nullptr;
  return status;
}

// Picks the nearest rank without a full sort, and reorders v in doing so. For 99 values and p =
// 0.9, 0.9 * 98 + 0.5 = 88.7 is cut to index 88. An empty vector gives 0.
float percentile(std::vector<float>& v, double p) {
  if (v.empty()) return 0;
  const size_t k = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
  return v[k];
}

float maxOf(const std::vector<float>& v) { return v.empty() ? 0.0f : *std::max_element(v.begin(), v.end()); }

void printAges(bool window) {
  std::vector<float>& pickup = gSoak.pickupAgeMs;
  std::vector<float>& shown = gSoak.shownAgeMs;
  char period[64] = "unknown frame period";
  if (gSoak.frameRate > 0)
    std::snprintf(period, sizeof period, "%.4g frames per second, %.1f ms apart", gSoak.frameRate,
                  1000.0 / gSoak.frameRate);
  if (pickup.empty()) {
    std::printf("ages: camera %s; the source gives no capture time\n", period);
  } else {
    std::printf("ages: camera %s; at pick-up p50 %.1f ms, p90 %.1f ms, max %.1f ms; %s p50 %.1f ms, p90 %.1f ms, "
                "max %.1f ms\n",
                period, percentile(pickup, 0.5), percentile(pickup, 0.9), maxOf(pickup),
                window ? "shown (after the swap)" : "done (step over)", percentile(shown, 0.5),
                percentile(shown, 0.9), maxOf(shown));
  }
  if (gSoak.haveWebcam && gSoak.taken > 1) {
    const ArvFakeWebcamStats& a = gSoak.webcamAtFirst;
    const ArvFakeWebcamStats& b = gSoak.webcamAtEnd;
    const long delivered = b.framesDelivered - a.framesDelivered;
    const long noBuffer = b.framesDropped - a.framesDropped;
    const long taken = gSoak.taken - 1;
    std::printf("frames: the camera produced %ld (%ld into buffers, %ld found none queued), the viewer took %ld; "
                "%ld never seen (stale)\n",
                delivered + noBuffer, delivered, noBuffer, taken, delivered + noBuffer - taken);
  }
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
    } else if (a == "--size" && i + 1 < argc) {
      // The viewer's own reading of --size.
      const char* const sizeArgs[] = {"camera-soak", "--size", argv[++i]};
      viewer::ViewerOptions sized;
      std::string message;
      if (viewer::parseOptions(3, sizeArgs, &sized, &message) != viewer::ParseOutcome::kRun) {
        // Its first line, which names the option and what is wrong.
        const std::string why = message.substr(0, message.find('\n'));
        std::fprintf(stderr, "camera-soak: %s\n", why.substr(why.find(": ") + 2).c_str());
        return 2;
      }
      gSoak.width = sized.capture.width;
      gSoak.height = sized.capture.height;
    } else if (a == "--work-ms" && i + 1 < argc) {
      char* end = nullptr;
      gSoak.workMs = std::strtod(argv[++i], &end);
      if (end == argv[i] || *end != '\0' || !(gSoak.workMs >= 0 && gSoak.workMs <= 10000)) {
        std::fprintf(stderr, "camera-soak: --work-ms takes milliseconds from 0 to 10000, not '%s'\n", argv[i]);
        return 2;
      }
    } else {
      std::fprintf(stderr,
                   "usage: camera-soak [--frames N] [--window] [--model PATH] [--source SPEC] [--size WxH] "
                   "[--work-ms MS]\n");
      return 2;
    }
  }
  if (gSoak.frames < 2 || gSoak.frames > 100000000) {
    std::fprintf(stderr, "camera-soak: --frames takes a number from 2 to 100000000\n");
    return 2;
  }
  gSoak.ms.reserve(static_cast<size_t>(gSoak.frames));
  gSoak.cpuMs.reserve(static_cast<size_t>(gSoak.frames));
  gSoak.pickupAgeMs.reserve(static_cast<size_t>(gSoak.frames));
  gSoak.shownAgeMs.reserve(static_cast<size_t>(gSoak.frames));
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
  printAges(window);
  return status;
}
