#include "app/viewer.h"

#include <GL/gl.h>

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "app/camera_calibration.h"
#include "app/session.h"
#include "app/frame/frame_timer.h"
#include "app/draw/hud_gl.h"
#include "app/draw/model_overlay.h"
#include "app/panel/panel.h"
#include "app/draw/view_gl.h"
#include "app/draw/window_icon.h"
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
// Its options, for a source chosen later in the window.
const ViewerOptions* gOptions = nullptr;
// No camera could be opened: the window says so and waits for the
// synthetic camera's key or a dropped video file.
bool gWaitingForSource = false;
constexpr int kKeyEnter = 13;  // ends a calibration run
constexpr int kKeyEscape = 27;
constexpr double kMessageSeconds = 4.0;

// What the window shows while no camera could be opened.
constexpr char kNoCameraText[] =
    "No camera was found.\n"
    "\n"
    "Press s to show the synthetic marker camera,\n"
    "or drop a video file onto this window.\n"
    "Esc or q quits.";

void showMessage(ViewerState& state, const std::string& text) {
  state.screen.message = text;
  state.screen.messageUntil = clockSeconds() + kMessageSeconds;
}

// A free name arviewer-YYYY-MM-DD-HHMMSS.png in the current folder (-2, -3,
// ... added for a second one within the same second).
std::string screenshotName() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &local);
  const std::string base = std::string("arviewer-") + stamp;
  std::string name = base + ".png";
  struct stat info {};
  for (int n = 2; stat(name.c_str(), &info) == 0 && n < 1000; ++n) name = base + "-" + std::to_string(n) + ".png";
  return name;
}

// The window as it is now, without the HUD's message, to a PNG named by the
// date and time; said on the HUD and on standard error.
void saveScreenshotNow(ViewerState& state) {
  toolkit::makeCurrent(state.canvas);
  int width = 0;
  int height = 0;
  toolkit::canvasSize(state.canvas, &width, &height);
  const std::string saved = state.screen.message;
  state.screen.message.clear();
  renderFrame(state, width, height);
  state.screen.message = saved;
  const std::string name = screenshotName();
  std::string error;
  if (saveScreenshot(name, width, height, &error)) {
    std::fprintf(stderr, "Screenshot saved to %s\n", name.c_str());
    showMessage(state, "Screenshot saved to " + name);
  } else {
    std::fprintf(stderr, "arviewer: screenshot: %s\n", error.c_str());
    showMessage(state, "Screenshot not saved: " + error);
  }
  onRedraw(state.canvas);
}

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

// Opens `source` in place of the camera that was not found and starts the
// run on it; on failure the window says why and keeps waiting.
void startLateSource(const std::string& source) {
  RunSession& session = *gSession;
  ViewerOptions options = *gOptions;
  options.capture.source = source;
  std::string error;
  capture::CaptureConfig config;
  config.source = source;
  if (!capture::checkCaptureSource(config, &error) || !openSessionSource(session, options, &error)) {
    std::fprintf(stderr, "arviewer: %s\n", error.c_str());
    showMessage(session.state, error);
    onRedraw(session.state.canvas);
    return;
  }
  if (!startSession(session, options)) {
    showMessage(session.state, "the run could not start: see the terminal");
    onRedraw(session.state.canvas);
    return;
  }
  gWaitingForSource = false;
  session.state.screen.waitingText.clear();
  session.state.screen.message.clear();
}

}  // namespace

int onDrop(toolkit::Element* element, const char* path) {
  (void)element;
  if (gSession == nullptr || !gWaitingForSource || path == nullptr) return toolkit::kDefault;
  std::fprintf(stderr, "Dropped %s: playing it, looping\n", path);
  startLateSource(std::string("video:") + path + ",loop=1");
  return toolkit::kDefault;
}

int onIdle() {
  if (gSession == nullptr) return toolkit::kDefault;
  ViewerState& state = gSession->state;
  if (!state.screen.message.empty() && clockSeconds() >= state.screen.messageUntil) {
    state.screen.message.clear();
    onRedraw(state.canvas);
  }
  if (gWaitingForSource) {
    // Nothing to step; the window is redrawn when exposed, a few times a
    // second is enough for the rest.
    static double shown = -1.0;
    if (clockSeconds() - shown >= 0.25) {
      shown = clockSeconds();
      onRedraw(state.canvas);
    }
    struct timespec nap = {0, 20 * 1000 * 1000};
    nanosleep(&nap, nullptr);
    return toolkit::kDefault;
  }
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
  ViewerState& state = gSession->state;
  if (pressed != 0) {
    // The window's own keys, before the panel's (which leaves them free).
    switch (code) {
      case kKeyEscape:
      case 'q':
        // As closing the window does.
        toolkit::exitLoop();
        return toolkit::kDefault;
      case toolkit::kKeyF11:
        toolkit::toggleFullscreen(state.dialog);
        return toolkit::kDefault;
      case 'p':
      case toolkit::kKeyF12:
        saveScreenshotNow(state);
        return toolkit::kDefault;
      case 's':
        if (gWaitingForSource) {
          startLateSource("synthetic");
          return toolkit::kDefault;
        }
        break;
      default: break;
    }
  }
  if (gWaitingForSource) {
    applyKey(state, code == 'h' || code == toolkit::kKeyF1 ? code : 0, pressed);
    onRedraw(state.canvas);
    return toolkit::kDefault;
  }
  if (!gSession->calibration.path.empty() && code == kKeyEnter && pressed != 0) {
    toolkit::exitLoop();
    return toolkit::kDefault;
  }
  applyKey(state, code, pressed);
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
  toolkit::setAttribute(state.canvas, "DROPFILES_CB", "myDrop");
  state.dialog = toolkit::createDialog(state.canvas);
  toolkit::setAttribute(state.dialog, "TITLE", "VideoCapture");
  // The desktop entry's StartupWMClass.
  toolkit::setAttribute(state.dialog, "CLASS", "arviewer");
  toolkit::setAttribute(state.dialog, "MENU", "main_menu");
  if (toolkit::map(state.dialog) != 0) {
    std::fprintf(stderr, "arviewer: cannot create the window and its OpenGL context\n");
    toolkit::close();
    return 1;
  }
  // Later resizes are the user's.
  toolkit::setAttribute(state.canvas, "RASTERSIZE", nullptr);
  {
    std::vector<unsigned char> icon;
    int iconWidth = 0, iconHeight = 0;
    if (decodeWindowIcon(&icon, &iconWidth, &iconHeight)) toolkit::setIcon(state.dialog, iconWidth, iconHeight, icon.data());
  }

  gSession = &session;
  gOptions = &options;
  gWaitingForSource = false;
  toolkit::bindCallback("myDisplay", onRedraw);
  toolkit::bindCallback("myKey", onKey);
  toolkit::bindCallback("myDrop", onDrop);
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
  state.panel.naturalColours = options.naturalColours;

  // Until the source is open nothing of the run is; a refusal from here
  // closes what start-up made.
  auto refuse = [&]() {
    closeSession(session, 1);  // the device, the buffers
    shutDown(state);
    gSession = nullptr;
    gOptions = nullptr;
    return 1;
  };
  if (!session.calibration.path.empty()) {
    state.slots[kDetectionView]->detect = true;
    std::fprintf(stderr, "Calibrating the camera: show the marker from varied angles, all over the frame; Enter ends\n");
  }
  if (!openSessionSource(session, options, &error)) {
    if (error.empty()) error = "the capture source could not be opened";
    const std::string text = "No Capture Device!\n" + error + "\n" + kTryWithoutCamera;
    if (options.frameLimit > 0 || !options.capture.source.empty()) {
      // The reason is part of the box's text, which the box prints to
      // standard error before it waits for a key (a scripted run only
      // prints it).
      toolkit::messageBox("Error!", text.c_str());
      return refuse();
    }
    // No camera in an interactive run: the window stays, offering the
    // synthetic camera and dropped video files. Closing it ends the run
    // with status 1, as the box did.
    std::fprintf(stderr, "Error!: %s", text.c_str());
    std::fprintf(stderr, "The window offers the synthetic camera (the s key) or a video file dropped onto it.\n");
    gWaitingForSource = true;
    state.screen.waitingText = kNoCameraText;
  } else if (!startSession(session, options)) {
    return refuse();
  }

  toolkit::show(state.dialog);
  state.lastProgress = clockSeconds();
  toolkit::mainLoop();

  if (gWaitingForSource) {
    // Closed without a source.
    gWaitingForSource = false;
    return refuse();
  }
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
  gOptions = nullptr;
  return status;
}

}  // namespace viewer
