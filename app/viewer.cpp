#include "app/viewer.h"

#include <GL/gl.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/camera_calibration.h"
#include "app/frame/frame_step.h"
#include "app/frame/frame_timer.h"
#include "app/draw/hud_gl.h"
#include "app/draw/model_overlay.h"
#include "app/panel/panel.h"
#include "app/output/recording.h"
#include "app/output/run_outputs.h"
#include "app/frame/tracking_chain.h"
#include "app/draw/view_gl.h"
#include "platform/stop_signals.h"
#include "platform/toolkit.h"

namespace viewer {
namespace {

constexpr int kCanvasWidth = 800;
constexpr int kCanvasHeight = 600;

// The box's last lines: how to run without a camera.
constexpr char kTryWithoutCamera[] =
    "To try the viewer without a camera: --source synthetic (a built-in marker camera),\n"
    "--source images:PATH or --source video:PATH.\n";

// The running viewer's state; the toolkit's callbacks carry no user data.
ViewerState* gState = nullptr;
// --calibrate-camera: the views gathered so far; null without the option.
CameraCalibrationRun* gCalibration = nullptr;
constexpr int kKeyEnter = 13;  // ends a calibration run

// Takes the frame for the calibration and shows its progress; true once the
// solution is stable.
bool calibrationStep(ViewerState& state, CameraCalibrationRun& run) {
  calibrationTakeFrame(run, state);
  const bool stable = calibrationUpdate(run);
  const std::vector<std::string> lines = calibrationPanelLines(run);
  for (int i = 0; i < ViewerState::kMaxNoticeLines; ++i)
    state.noticeLines[i] = i < static_cast<int>(lines.size()) ? lines[i] : std::string();
  return stable;
}

// A screenshot is written at the end of the run: a path that cannot be
// written is refused at the start instead, with the reason.
bool screenshotWritable(const std::string& path, std::string* error) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0) {
    *error = "folder '" + folder + "': " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    *error = "'" + folder + "' is not a folder";
    return false;
  }
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    *error = "cannot write into folder '" + folder + "': " + std::strerror(errno);
    return false;
  }
  if (stat(path.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) {
      *error = "'" + path + "' exists and is not a file";
      return false;
    }
    if (access(path.c_str(), W_OK) != 0) {
      *error = "cannot write '" + path + "': " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

// Releases what start-up made with the context current, then the toolkit.
void shutDown(ViewerState& state) {
  toolkit::makeCurrent(state.canvas);
  releaseFont();
  releaseViewBuffers(state);
  releaseTracking(state);
  for (auto& slot : state.slots) {
    if (!slot) continue;
    destroySlotTexture(*slot);
    slot.reset();
  }
  toolkit::close();
}

}  // namespace

int onIdle() {
  if (gState == nullptr) return toolkit::kDefault;
  if (!frameStep(*gState, uploadView)) {
    // A file that has ended: a scripted run is complete; the window keeps
    // the last frame.
    if (gState->device && gState->device->finished()) {
      if (gState->frameLimit > 0) toolkit::exitLoop();
      return toolkit::kDefault;
    }
    // A camera being brought back: the last picture with the message, twice
    // a second.
    static double troubleShown = -1.0;
    if (!gState->deviceTrouble.empty() && clockSeconds() - troubleShown >= 0.5) {
      troubleShown = clockSeconds();
      onRedraw(gState->canvas);
    }
    if (scriptedRunStalled(*gState, clockSeconds())) {
      std::fprintf(stderr, "arviewer: no frame from the capture device for %.0f s; giving up\n", kStallSeconds);
      gState->exitStatus = 1;
      toolkit::exitLoop();
    }
    return toolkit::kDefault;
  }
  gState->lastProgress = clockSeconds();
  onRedraw(gState->canvas);
  recordFrame(*gState);
  logFrame(*gState);
  if (gCalibration != nullptr && calibrationStep(*gState, *gCalibration)) toolkit::exitLoop();
  if (gState->frameLimit > 0 && gState->framesProcessed >= gState->frameLimit) toolkit::exitLoop();
  return toolkit::kDefault;
}

int onRedraw(toolkit::Element* canvas) {
  if (gState == nullptr) return toolkit::kDefault;
  int width = 0;
  int height = 0;
  toolkit::canvasSize(canvas, &width, &height);
  renderFrame(*gState, width, height);
  toolkit::swapBuffers(canvas);
  return toolkit::kDefault;
}

int onKey(toolkit::Element* element, int code, int pressed) {
  (void)element;
  if (gCalibration != nullptr && code == kKeyEnter && pressed != 0) {
    toolkit::exitLoop();
    return toolkit::kDefault;
  }
  if (gState != nullptr) applyKey(*gState, code, pressed);
  return toolkit::kDefault;
}

int runViewer(const ViewerOptions& options) {
  std::string error;
  if (!options.screenshotPath.empty() && !screenshotWritable(options.screenshotPath, &error)) {
    std::fprintf(stderr, "arviewer: --screenshot: %s\n", error.c_str());
    return 1;
  }

  ViewerState state;
  if (!options.cameraPath.empty() && !loadCameraFile(state, options.cameraPath, &error)) {
    std::fprintf(stderr, "arviewer: %s\n", error.c_str());
    return 1;
  }
  state.frameLimit = options.frameLimit;
  state.threeViewMode = options.threeViewMode;
  if (options.frameLimit > 0) toolkit::setScripted(true);

  if (toolkit::open() != 0) return 1;
  toolkit::initInputMask();
  toolkit::registerGLCanvasClass();

  state.canvas = toolkit::createGLCanvas("myDisplay");
  char rasterSize[16];
  std::snprintf(rasterSize, sizeof rasterSize, "%dx%d", kCanvasWidth, kCanvasHeight);
  toolkit::setAttribute(state.canvas, "RASTERSIZE", rasterSize);
  toolkit::setAttribute(state.canvas, "BUFFER", "DOUBLE");
  toolkit::setAttribute(state.canvas, "KEYPRESS_CB", "myKey");
  state.dialog = toolkit::createDialog(state.canvas);
  toolkit::setAttribute(state.dialog, "TITLE", "VideoCapture");
  toolkit::setAttribute(state.dialog, "MENU", "main_menu");
  if (toolkit::map(state.dialog) != 0) {
    std::fprintf(stderr, "arviewer: cannot create the window and its OpenGL context\n");
    toolkit::close();
    return 1;
  }
  // Later resizes are the user's.
  toolkit::setAttribute(state.canvas, "RASTERSIZE", nullptr);

  gState = &state;
  toolkit::bindCallback("myDisplay", onRedraw);
  toolkit::bindCallback("myKey", onKey);
  toolkit::bindCallback("tavo-idle", onIdle);

  toolkit::makeCurrent(state.canvas);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);

  if (!loadViewerModel(state, options.modelPath, options.modelScale)) {
    shutDown(state);
    gState = nullptr;
    return 1;
  }
  if (!buildFont()) std::fprintf(stderr, "arviewer: OpenGL has no room left for the font; the panel and the frame rate are not shown\n");
  createSlots(state);
  for (auto& slot : state.slots) createSlotTexture(*slot);
  state.slots[kDetectionView]->detect = options.detect;
  setupTracking(state);
  state.showMarkerFrame = options.showMarkerFrame;
  state.subpixel = options.subpixel;
  CameraCalibrationRun calibration;
  if (!options.calibrationPath.empty()) {
    // The views rest on the sub-pixel points, which need detection.
    calibration.path = options.calibrationPath;
    state.subpixel = true;
    state.slots[kDetectionView]->detect = true;
    gCalibration = &calibration;
    std::printf("Calibrating the camera: show the marker from varied angles, all over the frame; Enter ends\n");
  }
  state.knownFocalLength = options.focalLength;
  state.knownFieldOfView = options.fieldOfView;

  capture::CaptureConfig capture = options.capture;
  capture.frameExact = options.frameLimit > 0;
  state.device = capture::createCaptureDevice(capture, &error);
  if (!state.device) {
    // The reason is part of the box's text, which the box prints to standard
    // error before it waits for a key.
    if (error.empty()) error = "the capture source could not be opened";
    toolkit::messageBox("Error!", ("No Capture Device!\n" + error + "\n" + kTryWithoutCamera).c_str());
    shutDown(state);
    gState = nullptr;
    gCalibration = nullptr;
    return 1;
  }
  // From here Ctrl-C and SIGTERM end the main loop at the next frame, with
  // the run's files closed.
  interrupt::catchStopSignals();
  if (!openRunOutputs(state, options)) {
    interrupt::releaseStopSignals();
    state.device.reset();
    shutDown(state);
    gState = nullptr;
    gCalibration = nullptr;
    return 1;
  }
  // Failures here leave the device not live; the idle loop then waits.
  state.device->connect(0);
  state.device->setLive(1);
  state.device->showDialog(0, nullptr);
  if (!startCameraLens(state, &error)) {
    std::fprintf(stderr, "arviewer: %s\n", error.c_str());
    closeRunOutputs(state);
    state.device.reset();
    shutDown(state);
    gState = nullptr;
    gCalibration = nullptr;
    return 1;
  }

  toolkit::show(state.dialog);
  state.lastProgress = clockSeconds();
  toolkit::mainLoop();

  int status = state.exitStatus;
  const int stopStatus = interrupt::stopExitStatus();
  if (!options.screenshotPath.empty()) {
    // The last frame is drawn once more into the back buffer and read there,
    // as the front buffer's contents after a swap are not defined.
    toolkit::makeCurrent(state.canvas);
    int width = 0;
    int height = 0;
    toolkit::canvasSize(state.canvas, &width, &height);
    renderFrame(state, width, height);
    if (saveScreenshot(options.screenshotPath, width, height, &error)) {
      std::printf("Screenshot saved to %s\n", options.screenshotPath.c_str());
    } else {
      std::fprintf(stderr, "arviewer: screenshot: %s\n", error.c_str());
      status = 1;
    }
  }

  if (!closeRunOutputs(state)) status = 1;
  interrupt::releaseStopSignals();
  if (gCalibration != nullptr && status == 0) status = calibrationFinish(calibration);
  gCalibration = nullptr;
  state.device.reset();
  shutDown(state);
  gState = nullptr;
  return stopStatus != 0 ? stopStatus : status;
}

}  // namespace viewer
