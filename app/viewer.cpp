#include "app/viewer.h"

#include <GL/gl.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/camera_calibration.h"
#include "app/session.h"
#include "app/frame/frame_timer.h"
#include "app/draw/hud_gl.h"
#include "app/draw/model_overlay.h"
#include "app/panel/panel.h"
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

// The running viewer's session; the toolkit's callbacks carry no user data.
RunSession* gSession = nullptr;
constexpr int kKeyEnter = 13;  // ends a calibration run

void redrawAfterFrame(RunSession& session) { onRedraw(session.state.canvas); }

// Releases what start-up made with the context current, then the toolkit.
void shutDown(ViewerState& state) {
  toolkit::makeCurrent(state.canvas);
  releaseFont();
  releaseViewBuffers(state);
  for (auto& slot : state.slots) {
    if (!slot) continue;
    destroySlotTexture(*slot);
    slot.reset();
  }
  toolkit::close();
}

}  // namespace

int onIdle() {
  if (gSession == nullptr) return toolkit::kDefault;
  ViewerState& state = gSession->state;
  switch (stepSession(*gSession, uploadView, redrawAfterFrame)) {
    case StepOutcome::kFrame:
      break;
    case StepOutcome::kDone:
    case StepOutcome::kStalled:
      toolkit::exitLoop();
      break;
    case StepOutcome::kFinished:
      // A file that has ended: a scripted run is complete; the window keeps
      // the last frame.
      if (state.frameLimit > 0) toolkit::exitLoop();
      break;
    case StepOutcome::kNoFrame: {
      // A camera being brought back: the last picture with the message,
      // twice a second.
      static double troubleShown = -1.0;
      if (!state.deviceTrouble.empty() && clockSeconds() - troubleShown >= 0.5) {
        troubleShown = clockSeconds();
        onRedraw(state.canvas);
      }
      break;
    }
  }
  return toolkit::kDefault;
}

int onRedraw(toolkit::Element* canvas) {
  if (gSession == nullptr) return toolkit::kDefault;
  int width = 0;
  int height = 0;
  toolkit::canvasSize(canvas, &width, &height);
  renderFrame(gSession->state, width, height);
  toolkit::swapBuffers(canvas);
  return toolkit::kDefault;
}

int onKey(toolkit::Element* element, int code, int pressed) {
  (void)element;
  if (gSession == nullptr) return toolkit::kDefault;
  if (!gSession->calibration.path.empty() && code == kKeyEnter && pressed != 0) {
    toolkit::exitLoop();
    return toolkit::kDefault;
  }
  applyKey(gSession->state, code, pressed);
  return toolkit::kDefault;
}

int runViewer(const ViewerOptions& options) {
  std::string error;
  RunSession session;
  ViewerState& state = session.state;
  session.calibrationEndsRun = true;
  if (!configureSession(session, options)) return 1;
  state.panel.threeViewMode = options.threeViewMode;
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

  gSession = &session;
  toolkit::bindCallback("myDisplay", onRedraw);
  toolkit::bindCallback("myKey", onKey);
  toolkit::bindCallback("tavo-idle", onIdle);

  toolkit::makeCurrent(state.canvas);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);

  if (!loadViewerModel(state, options.modelPath, options.modelScale)) {
    shutDown(state);
    gSession = nullptr;
    return 1;
  }
  if (!buildFont()) std::fprintf(stderr, "arviewer: OpenGL has no room left for the font; the panel and the frame rate are not shown\n");
  createSlots(state);
  for (auto& slot : state.slots) createSlotTexture(*slot);
  state.slots[kDetectionView]->detect = options.detect;
  state.showMarkerFrame = options.showMarkerFrame;

  // Until the source is open nothing of the run is; a refusal from here
  // closes what start-up made.
  auto refuse = [&]() {
    closeSession(session, 1);  // the device, the buffers
    shutDown(state);
    gSession = nullptr;
    return 1;
  };
  if (!session.calibration.path.empty()) {
    state.slots[kDetectionView]->detect = true;
    std::fprintf(stderr, "Calibrating the camera: show the marker from varied angles, all over the frame; Enter ends\n");
  }
  if (!openSessionSource(session, options, &error)) {
    // The reason is part of the box's text, which the box prints to standard
    // error before it waits for a key.
    if (error.empty()) error = "the capture source could not be opened";
    toolkit::messageBox("Error!", ("No Capture Device!\n" + error + "\n" + kTryWithoutCamera).c_str());
    return refuse();
  }
  if (!startSession(session, options)) return refuse();

  toolkit::show(state.dialog);
  state.lastProgress = clockSeconds();
  toolkit::mainLoop();

  int status = state.exitStatus;
  if (!options.screenshotPath.empty()) {
    // The last frame is drawn once more into the back buffer and read there,
    // as the front buffer's contents after a swap are not defined.
    toolkit::makeCurrent(state.canvas);
    int width = 0;
    int height = 0;
    toolkit::canvasSize(state.canvas, &width, &height);
    renderFrame(state, width, height);
    if (saveScreenshot(options.screenshotPath, width, height, &error, options.overwrite)) {
      std::fprintf(stderr, "Screenshot saved to %s\n", options.screenshotPath.c_str());
    } else {
      std::fprintf(stderr, "arviewer: screenshot: %s\n", error.c_str());
      status = 1;
    }
  }

  status = closeSession(session, status);
  shutDown(state);
  gSession = nullptr;
  return status;
}

}  // namespace viewer
