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

#include "app/frame/undistort_grid.h"
#include "app/output/track_log.h"
#include "imageproc/marker_fallback.h"
#include "imageproc/marker_points.h"
#include "imageproc/marker_refine.h"
#include "platform/capture.h"
#include "scene/group.h"
#include "platform/recorder.h"
#include "tracking/calibration.h"
#include "tracking/kalman.h"
#include "tracking/lens.h"

namespace toolkit {
struct Element;
}

namespace viewer {

// Bits of ImageSlot::filters, in the panel's order.
enum FilterBit : std::uint32_t {
  kFilterLuminance = 0x0001,
  kFilterGray = 0x0002,
  kFilterMean = 0x0004,
  kFilterMedian = 0x0008,
  kFilterConservative = 0x0010,
  kFilterGaussian = 0x0020,
  kFilterLoG = 0x0040,
  kFilterSobel = 0x0080,
  kFilterCos = 0x0100,
  kFilterRadial = 0x0200,
  kFilterThreshold = 0x0400,
  kFilterInvert = 0x0800,
  kFilterNormalize = 0x1000,
};

// Every view's filters at start: the detection view's default chain.
constexpr std::uint32_t kDefaultFilters = kFilterLuminance | kFilterSobel;

constexpr long kLocalSearchPatience = 8;  // frames
constexpr long kLocalSearchStride = 4;

constexpr int kViewCount = 3;
constexpr int kDetectionView = 0;

// The newest camera frame. `data` stays the first member: the grab receives
// the address of this record as its list of destination planes.
struct CaptureFrame {
  unsigned char* data = nullptr;  // width x height x 3 bytes, owned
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
  unsigned char* current = nullptr;  // owned, bufferBytes of the state
  unsigned char* other = nullptr;    // owned, same size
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
  }
};

// A Kalman smoother of the tracking chain and whether it has been started.
// Owns the filter (kalman_release); `started` may be set with no filter when
// its creation failed, in which case updates do nothing.
struct Smoother {
  KalmanFilter* filter = nullptr;
  bool started = false;

  Smoother() = default;
  Smoother(const Smoother&) = delete;
  Smoother& operator=(const Smoother&) = delete;
  ~Smoother() { release(); }
  // Frees the filter and clears the flag.
  void release() {
    kalman_release(filter);
    filter = nullptr;
    started = false;
  }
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

  // Panel (changed only by the keys).
  bool threeViewMode = true;
  std::int32_t selectedView = 1;
  std::int32_t menuCursor = 0;
  std::int32_t attributeSource = 1;
  bool showVertices = true;
  bool showHull = false;
  bool showComponents = false;

  // Frame timer, seconds.
  double frameInterval = 1.0;
  float framesPerSecond = 0.0f;
  double timerStart = -1.0;  // -1: never started

  // View processing (view_processing.h). The detection view's labeller, made
  // for the frame size by prepareViews() (null before the first frame); the
  // eight marker image points (outer corners 0..3, inner 4..7; x of point 0
  // is -1 until a marker has been identified); what the identification keeps
  // between frames.
  std::unique_ptr<BlobExtractor> blobExtractor;
  MarkerPoints markerPoints;
  MarkerSearch markerSearch;
  // The local-threshold search for frames in which the default edge chain
  // finds no pair of its own (marker_fallback.h); made on first use. It
  // costs milliseconds on a noisy frame, so after kLocalSearchPatience
  // frames in a row without a marker it looks only on every
  // kLocalSearchStride-th frame, until a marker is found again.
  // `framesWithoutMarker` counts those frames.
  std::unique_ptr<LocalThresholdSearch> localSearch;
  long framesWithoutMarker = 0;
  // --subpixel: the eight points refined from the picture, which the tracking
  // chain then uses instead of the whole-pixel ones. A frame whose refinement
  // fails counts as one without a marker (markerPoints and markerSearch are
  // put back as they were), so once a marker has been found these hold the
  // last refined points. `refinedThisFrame` says whether the last processed
  // detection frame refined them.
  bool subpixel = false;
  RefinedMarkerPoints refinedPoints;
  bool refinedThisFrame = false;

  // --track-log: one CSV row per processed frame; null when not asked for.
  std::unique_ptr<TrackLog> trackLog;
  // --record: every processed frame as it came from the source (recording.h);
  // null when not asked for.
  std::unique_ptr<capture::FrameRecorder> recorder;

  // Tracking chain (tracking_chain.h). Model points of the marker in marker
  // units; the marker points relative to the image centre in pixels (smoothed
  // in place); the 8 x 8 calibration grid; the camera, focal length 0 until a
  // first calibration; the OpenGL matrices, column-major.
  double markerModelX[8] = {};
  double markerModelY[8] = {};
  double centredX[8] = {};
  double centredY[8] = {};
  double gridX[64] = {};
  double gridY[64] = {};
  double gridU[64] = {};
  double gridV[64] = {};
  CameraModel camera = {};
  bool calibrated = false;  // the focal length is fixed (tracking_chain.h)
  // The focal lengths of views that determine it (the marker seen at an
  // angle), weighted by how well each does; with no weight yet the chain
  // tracks with a provisional one (`focalProvisional`) and asks once
  // (`tiltAdviceGiven`, kept over resets) for the marker to be tilted.
  double focalWeightedSum = 0;
  double focalWeight = 0;
  bool focalProvisional = false;
  bool tiltAdviceGiven = false;
  // --focal (pixels) or --fov (degrees across the frame's width): a known
  // focal length that the first calibration keeps instead of estimating it;
  // the reset key does not forget it. 0: not known.
  double knownFocalLength = 0;
  double knownFieldOfView = 0;
  // --camera: the file's camera as the file gives it (row 0 at the top, its
  // own frame size) and the file's name; `lens` is that camera for the frame
  // size in use, in memory order (fitLensToFrame, tracking_chain.h), width 0
  // until fitted. Without a camera file the chain's camera is the pinhole
  // centred on the frame with the focal length estimated or known.
  bool haveCameraFile = false;
  std::string cameraFilePath;
  Lens cameraFileLens;
  Lens lens;
  UndistortGrid undistortGrid;  // the views shown undistorted with `lens`
  bool lensRefusalShown = false;  // a frame of another aspect ratio was reported
  Smoother pointFilter;     // of centredX, centredY
  Smoother poseFilter;      // of the camera's rotation and translation
  // The last tracking step gave a usable camera: projection and modelview
  // hold its matrices, and the drawing puts the overlays on the picture.
  bool cameraUsable = false;
  double projection[16] = {};
  double modelview[16] = {};
  bool showMarkerFrame = false;  // draw the marker's outlines and axes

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
  long frameLimit = 0;
  double lastProgress = -1.0;  // clock reading of the last processed frame or the start
  int exitStatus = 0;          // what runViewer returns when the loop ends
  // Lines the HUD shows at the lower right in three-view mode (at most
  // kMaxNoticeLines): --calibrate-camera's progress.
  static constexpr int kMaxNoticeLines = 4;
  std::string noticeLines[kMaxNoticeLines];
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
