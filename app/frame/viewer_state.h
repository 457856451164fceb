// The viewer's single state record and its three image views.
//
// Pixel buffers are width x height x 3 bytes, blue-green-red per pixel, the
// first row being the bottom row of the picture (the capture layout). The
// state owns the frame buffer and the three slots; each slot owns its two work
// buffers. Nothing here touches OpenGL: the texture name and size are filled
// in by the drawing side (view_gl.h), so the per-frame chain runs headless.
//
// Buffers are sized by ensureViewBuffers() from the frame size the capture
// device reports, once at the first frame and again whenever that size
// changes; a failed allocation leaves no buffers and returns false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/frame/undistort_grid.h"
#include "imageproc/filter_chain.h"
#include "imageproc/marker_detector.h"
#include "platform/capture.h"
#include "scene/group.h"
#include "tracking/marker_tracker.h"

namespace toolkit {
struct Element;
}

namespace viewer {

constexpr int kViewCount = 3;
constexpr int kDetectionView = 0;

// The newest camera frame. `data` stays the first member: the grab receives
// the address of this record as its list of destination planes. The grab may
// exchange the buffer for one of the device's of the same size
// (CaptureDevice::grabFrame), so `data` is not kept anywhere across a grab.
struct CaptureFrame {
  unsigned char* data = nullptr;  // width x height x 3 bytes, owned, made with new[]
  std::int32_t height = 0;        // refreshed by the size query every idle call
  std::int32_t width = 0;

  CaptureFrame() = default;
  CaptureFrame(const CaptureFrame&) = delete;
  CaptureFrame& operator=(const CaptureFrame&) = delete;
  ~CaptureFrame() { delete[] data; }
};

// One image view. `current` holds the view's latest image; `other` is where
// the next filter writes, after which the two pointers are exchanged.
struct ImageSlot {
  std::int32_t index = 0;        // 0 is the detection view
  unsigned texture = 0;          // OpenGL texture name, 0 until created
  std::int32_t textureWidth = 0;   // size of the texture's level 0, texels
  std::int32_t textureHeight = 0;
  unsigned textureFormat = 0;      // its OpenGL internal format, 0 until created
  // Owned, width x height x 3 bytes of the state's buffer size; the
  // detection view's `current` x 4 (channels below).
  unsigned char* current = nullptr;
  unsigned char* other = nullptr;    // owned, width x height x 3 bytes
  // Bytes per pixel of `current`: 3, or 1 when a colour view's chain ran on
  // one channel because its three would be equal (view_processing.h; the
  // first width x height bytes then hold that channel), or 4 when the
  // detection view holds blue, green, red and 255 for a view shown in all
  // its colours (its `current` has room for that).
  std::int32_t channels = 3;
  // The upload's repacked pixels (view_gl.cpp), owned; made on first use.
  unsigned char* staging = nullptr;
  std::size_t stagingBytes = 0;
  bool enabled = true;
  std::uint32_t filters = kDefaultFilters;
  std::int32_t gaussianSteps = 1;
  std::int32_t logThreshold = 15;
  std::int32_t sobelThreshold = 200;
  std::int32_t thresholdValue = 150;
  bool detect = false;  // only the detection view consults it

  ImageSlot() = default;
  ImageSlot(const ImageSlot&) = delete;
  ImageSlot& operator=(const ImageSlot&) = delete;
  ~ImageSlot() {
    delete[] current;
    delete[] other;
    delete[] staging;
  }
};

// The panel's settings, changed only by the keys (panel/panel.h).
struct PanelState {
  bool threeViewMode = true;
  std::int32_t selectedView = 1;
  std::int32_t menuCursor = 0;
  std::int32_t attributeSource = 1;  // the colour view whose filters the detection follows
  bool showVertices = true;
  bool showHull = false;
  bool showComponents = false;
  // The window's own keys (viewer.h): the one view in the picture's own
  // colours instead of the design's red, and the list of keys shown.
  bool naturalColours = false;
  bool showHelp = false;
};

// The frame timer (frame_timer.h), seconds.
struct FrameTimer {
  double frameInterval = 1.0;
  float framesPerSecond = 0.0f;
  double timerStart = -1.0;  // -1: never started
};

// What the window shows besides the views and the panel.
struct ScreenText {
  // Lines the HUD shows at the lower right in three-view mode, the top left
  // in one-view mode (at most kMaxNoticeLines): --calibrate-camera's progress.
  static constexpr int kMaxNoticeLines = 4;
  std::string noticeLines[kMaxNoticeLines];
  // A message the HUD shows in either mode until messageUntil (clock
  // seconds), e.g. where a screenshot went; the shell clears it.
  std::string message;
  double messageUntil = 0;
  // Shown in the middle of the window instead of a picture, lines apart by
  // '\n' (no camera was found); empty: none.
  std::string waitingText;
  // --calibrate-camera in a window: which cells of a coverageCols x
  // coverageRows grid over the frame (row 0 at the bottom, as the frame's
  // rows) the views kept cover, 1 each; drawn over the detection view's
  // picture. Empty: not calibrating.
  std::vector<unsigned char> coverageCells;
  int coverageCols = 0, coverageRows = 0;
};

struct ViewerState {
  // Shell.
  toolkit::Element* canvas = nullptr;
  toolkit::Element* dialog = nullptr;
  std::unique_ptr<capture::CaptureDevice> device;
  CaptureFrame frame;
  std::unique_ptr<ImageSlot> slots[kViewCount];
  std::int32_t bufferWidth = 0;  // size the frame and work buffers were made for
  std::int32_t bufferHeight = 0;

  PanelState panel;
  FrameTimer timer;
  // False where nobody sees the views (the headless batch): the detection
  // view then only detects, leaving its picture (the frame with overlays)
  // unmade.
  bool viewsShown = true;

  // The detection view's marker detector (imageproc/marker_detector.h),
  // prepared for the frame size by prepareViews(); --subpixel is its
  // params.refine.
  MarkerDetector detector;
  // The marker tracker (tracking/marker_tracker.h) and what the drawing does
  // with its camera: the views shown undistorted through its lens, the
  // marker's outlines and axes.
  MarkerTracker tracker;
  bool subpixelAsked = false;  // --subpixel: refined corners in the original chain too
  UndistortGrid undistortGrid;
  bool showMarkerFrame = false;

  // Model overlay (model_overlay.h): the loaded model's root, null when
  // there is none; owned, it lives until the state ends.
  std::unique_ptr<Group> model;
  float modelScale = 0.07f;  // marker units per model unit

  // Run control: frames processed so far, and the count after which the main
  // loop ends (0: run until the window is closed).
  long framesProcessed = 0;
  // The capture device's trouble() at the last step (shown on screen) and
  // its restarts(); a rise resets the tracking.
  std::string deviceTrouble;
  long deviceRestarts = 0;
  // A file of the run that could not be written (a full disk), shown below
  // deviceTrouble until the run ends; empty while every write succeeds.
  std::string writeTrouble;
  long frameLimit = 0;
  double lastProgress = -1.0;  // clock reading of the last processed frame or the start
  int exitStatus = 0;          // what runViewer returns when the loop ends
  ScreenText screen;
};

// Creates the three slots with indexes 0, 1, 2 and their initial settings
// (no buffers, no texture yet).
void createSlots(ViewerState& state);

// Makes the frame buffer and both work buffers of every slot hold a
// width x height frame, (re)allocating them, zero-filled, when that size
// differs from the one they were made for. Returns false, with every buffer
// released, when the size is not positive, too large to address, or memory
// runs out.
bool ensureViewBuffers(ViewerState& state, int width, int height);

// Releases the frame buffer and the work buffers (not the slots).
void releaseViewBuffers(ViewerState& state);

// The slot the panel shows, or null when the slots are not created.
ImageSlot* selectedSlot(const ViewerState& state);

}  // namespace viewer
