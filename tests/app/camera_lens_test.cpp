// --camera: a calibration file's camera through the tracking chain, end to
// end on the synthetic camera with a webcam's lens, and the refusal of a
// frame of another aspect ratio.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/output/run_outputs.h"
#include "app/frame/frame_step.h"
#include "app/frame/tracking_chain.h"
#include "app/frame/viewer_state.h"
#include "app/headless.h"
#include "app/output/track_log.h"
#include "platform/synthetic_camera.h"
#include "imageproc/marker_refine.h"
#include "tests/scratch_dir.h"
#include "tools/pose_error.h"
#include "tracking/camera_file.h"

namespace viewer {
namespace {

constexpr char kLensScene[] = "motion=static,distance=60,tilt=35,k1=-0.3,k2=0.1,cx=332,cy=227.5";

capture::SyntheticOptions parse(const std::string& text) {
  capture::SyntheticOptions o;
  std::string error;
  EXPECT_TRUE(capture::parseSyntheticOptions(text, &o, &error)) << error;
  return o;
}

struct Outcome {
  std::vector<double> overlay;  // pixels, frames from the 10th on
  double focal = 0;
  std::string lastLogLine;
};

Outcome track(const capture::SyntheticOptions& options, const std::string& cameraFile, bool subpixel) {
  ViewerState state;
  state.device = createSteppedSyntheticDevice(options);
  createSlots(state);
  state.panel.threeViewMode = false;
  state.slots[kDetectionView]->detect = true;
  setupTracking(state);
  state.detector.params.refine = subpixel;
  std::string error;
  if (!cameraFile.empty()) {
    EXPECT_TRUE(state.tracker.loadCameraFile(cameraFile, &error)) << error;
  }
  TrackLogColumns columns;
  columns.pose = true;
  Outcome out;
  runFrames(state, 25, [&](ViewerState& s) {
    const bool usable = updateTracking(s, s.frame.width, s.frame.height);
    const capture::GroundTruth* gt = s.device->groundTruth();
    if (s.framesProcessed > 10 && usable && gt != nullptr) {
      out.overlay.push_back(evaluation::overlayErrorPixels(s.tracker.camera, *gt, s.tracker.haveCameraFile ? &s.tracker.lens : nullptr,
                                                           s.frame.width, s.frame.height));
    }
    out.lastLogLine.clear();
    appendTrackLogRow(columns, frameRecord(s), &out.lastLogLine);
  });
  out.focal = state.tracker.camera.focalLength;
  state.tracker.pointFilter.release();
  state.tracker.poseFilter.release();
  return out;
}

double median(std::vector<double> v) {
  if (v.empty()) return 1e9;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The lens bends the marker's sides and moves its points; undistorted with
// the file's camera the model stays on the marker where the pinhole
// estimate drifts off it.
TEST(CameraLens, SyntheticLensThroughItsOwnCameraFileStaysRegistered) {
  test_support::ScratchDir dir;
  const capture::SyntheticOptions options = parse(kLensScene);
  const std::string path = dir.file("webcam.yaml");
  std::string error;
  ASSERT_TRUE(write_camera_file_opencv_yaml(path, capture::syntheticFileLens(options), &error)) << error;

  const Outcome pinhole = track(options, "", false);
  const Outcome known = track(options, path, false);
  ASSERT_EQ(known.overlay.size(), 15u);
  ASSERT_EQ(pinhole.overlay.size(), 15u);
  EXPECT_LT(median(known.overlay), 3.0);
  EXPECT_GT(median(pinhole.overlay), 2 * median(known.overlay));
  EXPECT_EQ(known.focal, 700);  // the file's fx, kept

  // The log's last columns: fy, and the principal point in memory order
  // (the file's cy counts from the top of a 480-row frame).
  const std::string tail = ",700,332,251.5\n";
  ASSERT_GE(known.lastLogLine.size(), tail.size());
  EXPECT_EQ(known.lastLogLine.substr(known.lastLogLine.size() - tail.size()), tail);
}

bool undistortMap(const void* lens, double u, double v, double* x, double* y) {
  return lens_undistort_pixel(*static_cast<const Lens*>(lens), u, v, x, y);
}
bool distortMap(const void* lens, double x, double y, double* u, double* v) {
  return lens_distort_pixel(*static_cast<const Lens*>(lens), x, y, u, v);
}

// A close marker whose sides the lens bends: fitted where they are straight,
// the refined corners land on the truth; fitted as straight lines in the
// picture as captured they do not.
TEST(CameraLens, SubpixelSidesFittedInTheUndistortedPicture) {
  const capture::SyntheticOptions options = parse("motion=static,distance=45,tilt=30,k1=-0.3,k2=0.1,cx=332,cy=227.5");
  capture::SyntheticCamera camera(options);
  std::vector<unsigned char> bgr(camera.frameBytes());
  capture::GroundTruth truth;
  ASSERT_TRUE(camera.render(0, bgr.data(), bgr.size(), &truth));
  MarkerPoints start;
  for (int i = 0; i < 8; ++i) {
    start.points[i].x = static_cast<int>(std::lround(truth.points[i][0]));
    start.points[i].y = static_cast<int>(std::lround(truth.points[i][1]));
  }
  const GreyImage image{bgr.data(), options.width, options.height, 3};
  const Lens lens = capture::syntheticLens(options);
  const PointMap map = {undistortMap, distortMap, &lens};
  RefinedMarkerPoints through;
  ASSERT_TRUE(refineMarkerPoints(image, start, &through, &map));
  double worst = 0;
  for (int i = 0; i < 8; ++i) {
    worst = std::max(worst, std::hypot(through.x[i] - truth.points[i][0], through.y[i] - truth.points[i][1]));
  }
  EXPECT_LT(worst, 0.15);

  RefinedMarkerPoints straight;
  bool fitted = refineMarkerPoints(image, start, &straight);
  double straightWorst = 0;
  for (int i = 0; fitted && i < 8; ++i) {
    straightWorst = std::max(straightWorst, std::hypot(straight.x[i] - truth.points[i][0], straight.y[i] - truth.points[i][1]));
  }
  EXPECT_TRUE(!fitted || straightWorst > 3 * worst) << straightWorst;
}

TEST(CameraLens, FrameSizeScalesOrIsRefused) {
  ViewerState state;
  state.tracker.haveCameraFile = true;
  state.tracker.cameraFilePath = "webcam.yaml";
  state.tracker.cameraFileLens = capture::syntheticFileLens(parse(kLensScene));
  std::string error;
  ASSERT_TRUE(state.tracker.fitLens(1280, 960, &error)) << error;
  EXPECT_EQ(state.tracker.lens.fx, 1400);
  EXPECT_EQ(state.tracker.lens.cx, 664.5);
  EXPECT_EQ(state.tracker.knownFocalLength(1280), 1400);
  EXPECT_FALSE(state.tracker.fitLens(1280, 720, &error));
  EXPECT_EQ(error,
            "camera file 'webcam.yaml': is for 640 x 480 frames; the camera gives 1280 x 720 frames, another "
            "aspect ratio");
  EXPECT_EQ(state.tracker.lens.width, 1280);
  EXPECT_EQ(state.tracker.lens.height, 960);
}

// Regression: --focal 1e308 (or any focal length no camera of the frame's
// size has) was taken, and no pose ever came; the options bound it for every
// frame size, the start for the source's own.
TEST(CameraLens, FocalLengthNoCameraOfTheFrameSizeHasIsRefusedAtStart) {
  struct Row {
    double focal;
    bool starts;
  } rows[] = {{700, true}, {0, true}, {80000, false}, {10, false}};
  for (const Row& row : rows) {
    ViewerState state;
    state.device = createSteppedSyntheticDevice(parse("motion=static,size=640x480"));
    state.tracker.params.knownFocalLength = row.focal;
    std::string error;
    EXPECT_EQ(startCameraLens(state, &error), row.starts) << row.focal;
    if (!row.starts) {
      EXPECT_EQ(error.find("the focal length given with --focal (" + std::to_string(int(row.focal)) +
                           ") is no camera's for 640 x 480 frames"),
                0u)
          << error;
    }
  }
}

}  // namespace
}  // namespace viewer
