// The library's facade against the viewer's own objects on the same frames:
// every pixel format, row order and stride gives bit for bit what
// MarkerDetector and MarkerTracker give on the viewer's frame, and the
// public parameters start where the internal ones do.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "arviewer/arviewer.h"
#include "imageproc/filters.h"
#include "imageproc/marker_detector.h"
#include "platform/synthetic_camera.h"
#include "tests/scratch_dir.h"
#include "tracking/lens_point_map.h"
#include "tracking/marker_tracker.h"

namespace {

// Renders synthetic frames and gives them both to the public arviewer types and to MarkerDetector
// and MarkerTracker, then compares the two results for exact equality. viewerFrames makes the BGR
// bottom-up pictures; greyOf and layOut turn them into the layout a test case asks for. In the
// Layouts test the two sides run in step, one detection and one tracking step per frame, and their
// detectors and trackers live across the loop, so both must see the same frames in the same order.
// The other tests cover default parameters, refused frames, camera files, points supplied by the
// caller and the version macros.
constexpr int kW = 320, kH = 240;
constexpr long kFrames = 12;

// The synthetic camera's frames in the viewer's layout: BGR, bottom row first.
std::vector<std::vector<std::uint8_t>> viewerFrames() {
  capture::SyntheticOptions options;
  options.width = kW;
  options.height = kH;
  options.focal = 350;
  // Each test takes its frames from one call and gives both sides the same bytes, so the noise
  // cannot make the sides differ.
  options.noise = 2;
  capture::SyntheticCamera camera(options);
  std::vector<std::vector<std::uint8_t>> frames;
  for (long k = 0; k < kFrames; ++k) {
    std::vector<std::uint8_t> f(camera.frameBytes());
    camera.render(k, f.data(), f.size(), nullptr);
    frames.push_back(std::move(f));
  }
  return frames;
}

// Takes a third of the byte count as the number of pixels, 230,400 bytes giving 76,800 grey
// values, while convertToLuma is told kW by kH. The input must therefore be a packed BGR frame of
// that size.
std::vector<std::uint8_t> greyOf(const std::vector<std::uint8_t>& bgr) {
  std::vector<std::uint8_t> grey(bgr.size() / 3);
  convertToLuma(kW, kH, bgr.data(), grey.data());
  return grey;
}

// The viewer's frame (BGR or grey, bottom row first, packed) laid out as
// `format`, `rows` and `padding` bytes after each row say.
std::vector<std::uint8_t> layOut(const std::vector<std::uint8_t>& viewer, arviewer::PixelFormat format,
                                 arviewer::RowOrder rows, int padding) {
  const int bpp = arviewer::bytesPerPixel(format);
  // Source rows lie rowBytes apart and output rows stride apart: BGR with 13 bytes of padding
  // gives 960 and 973.
  const std::size_t rowBytes = static_cast<std::size_t>(kW) * bpp, stride = rowBytes + padding;
  // Padding keeps the value 0xA5, so a reader that ignored the stride would take these bytes for
  // pixels and its points would be likely to differ.
  std::vector<std::uint8_t> out(stride * kH, 0xA5);
  for (int r = 0; r < kH; ++r) {
    // Source row 0 is the picture's bottom row. Laid out top first, it goes to output row 239, and
    // source row 239 goes to output row 0.
    const int to = rows == arviewer::RowOrder::kBottomFirst ? r : kH - 1 - r;
    const std::uint8_t* src = &viewer[r * rowBytes];
    std::uint8_t* dst = &out[to * stride];
    for (std::size_t i = 0; i < rowBytes; i += bpp) {
      // For RGB the channel index is mirrored: c = 0 reads byte 2 and c = 2 reads byte 0, so blue
      // and red change places and green stays.
      for (int c = 0; c < bpp; ++c) dst[i + c] = src[i + (format == arviewer::PixelFormat::kRgb ? 2 - c : c)];
    }
  }
  return out;
}

// One row of the Layouts suite. The name becomes part of the test's name, so it must be unique and
// made of letters, digits and underscores only, as GoogleTest requires.
struct LayoutCase {
  const char* name;
  arviewer::PixelFormat format;
  arviewer::RowOrder rows;
  int padding;  // bytes after each row; the stride is given when not 0
  bool refine;
};

// The row's name in ctest's list, rather than its bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

// Holds no state; the detectors and trackers are made in the test body, so no case inherits
// another's tracking history.
class Layouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layouts, GiveTheViewersPointsAndPoses) {
  const LayoutCase& c = GetParam();
  const bool grey = c.format == arviewer::PixelFormat::kGrey;
  const bool top = c.rows == arviewer::RowOrder::kTopFirst;
  MarkerDetector direct;
  direct.params.refine = c.refine;
  // The facade's detector gets only refine from the case. The direct one also needs this call, and
  // prepare for the frame size, before its first detect.
  setDefaultChainDetection(&direct.params, true);
  ASSERT_TRUE(direct.prepare(kW, kH));
  MarkerTracker directTracker;
  arviewer::DetectorParams params;
  params.refine = c.refine;
  arviewer::Detector detector(params);
  arviewer::Tracker tracker;
  long found = 0;
  for (const std::vector<std::uint8_t>& bgr : viewerFrames()) {
    const std::vector<std::uint8_t> viewer = grey ? greyOf(bgr) : bgr;
    const std::vector<std::uint8_t> mine = layOut(viewer, c.format, c.rows, c.padding);
    // The direct side reads the packed bottom-up picture whatever the case says; only the facade
    // reads the laid-out copy. A mismatch then points at how the facade reads the layout.
    direct.detect(viewer.data(), kW, kH, nullptr, grey ? 1 : 3);
    arviewer::Frame frame;
    frame.data = mine.data();
    frame.width = kW;
    frame.height = kH;
    // Packed cases leave the stride at 0, which the facade must take as rows without gaps.
    // BgrTopPadded gives 320 * 3 + 13 = 973.
    frame.stride = c.padding != 0 ? kW * arviewer::bytesPerPixel(c.format) + c.padding : 0;
    frame.format = c.format;
    frame.rows = c.rows;
    const arviewer::Detection d = detector.detect(frame);
    ASSERT_EQ(d.found, direct.found());
    EXPECT_EQ(static_cast<int>(d.how), static_cast<int>(direct.lastFind));
    EXPECT_EQ(d.refined, direct.refinedThisFrame);
    found += d.found;
    // Runs for frames without a marker too, so the facade's arrays must hold the same values as
    // the direct detector's even then.
    for (int i = 0; i < 8; ++i) {
      const double x = c.refine ? direct.refinedPoints.x[i] : direct.points.points[i].x;
      const double y = c.refine ? direct.refinedPoints.y[i] : direct.points.points[i].y;
      EXPECT_EQ(d.x[i], x) << i;
      EXPECT_EQ(d.bottomUpY[i], y) << i;
      // y counts in the frame's own row order, bottomUpY from the bottom in either. In a top-first
      // frame of 240 rows, a bottomUpY of 50 goes with a y of 189.
      EXPECT_EQ(d.y[i], top ? kH - 1 - y : y) << i;
      EXPECT_EQ(d.pixelX[i], direct.points.points[i].x) << i;
      EXPECT_EQ(d.pixelY[i], top ? kH - 1 - direct.points.points[i].y : direct.points.points[i].y) << i;
    }
    // The viewer's tracking chain: a step while a marker is known.
    const bool usable = direct.found() && directTracker.step(d.x, d.bottomUpY, kW, kH);
    // Without a marker the && skips the direct tracker's step and this clears the flag. The facade
    // gets the whole detection and has to leave its camera unstepped by itself, which the
    // comparisons below check.
    directTracker.cameraUsable = usable;
    const arviewer::Pose pose = tracker.step(d);
    EXPECT_EQ(pose.usable, usable);
    EXPECT_EQ(pose.settled, directTracker.calibrated);
    EXPECT_EQ(pose.focalLength, directTracker.camera.focalLength);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(pose.rotation[i], directTracker.camera.rotation[i]) << i;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pose.translation[i], directTracker.camera.translation[i]) << i;
  }
  // One frame of the twelve may go without a marker. The lower bound keeps the test from passing
  // on two detectors that agree in finding nothing.
  EXPECT_GE(found, kFrames - 1);
}

using arviewer::PixelFormat;
using arviewer::RowOrder;
// Each format appears in both row orders. A stride of 973 is no whole number of BGR pixels, so a
// reader that counted strides in pixels would drift from row to row.
INSTANTIATE_TEST_SUITE_P(
    Facade, Layouts,
    ::testing::Values(LayoutCase{"BgrBottomPacked", PixelFormat::kBgr, RowOrder::kBottomFirst, 0, false},
                      LayoutCase{"BgrBottomPackedRefined", PixelFormat::kBgr, RowOrder::kBottomFirst, 0, true},
                      LayoutCase{"BgrTopPacked", PixelFormat::kBgr, RowOrder::kTopFirst, 0, false},
                      LayoutCase{"BgrTopPackedRefined", PixelFormat::kBgr, RowOrder::kTopFirst, 0, true},
                      LayoutCase{"BgrTopPadded", PixelFormat::kBgr, RowOrder::kTopFirst, 13, true},
                      LayoutCase{"BgrBottomPadded", PixelFormat::kBgr, RowOrder::kBottomFirst, 64, false},
                      LayoutCase{"RgbTopPacked", PixelFormat::kRgb, RowOrder::kTopFirst, 0, true},
                      LayoutCase{"RgbBottomPadded", PixelFormat::kRgb, RowOrder::kBottomFirst, 3, false},
                      LayoutCase{"GreyBottomPacked", PixelFormat::kGrey, RowOrder::kBottomFirst, 0, true},
                      LayoutCase{"GreyTopPacked", PixelFormat::kGrey, RowOrder::kTopFirst, 0, false},
                      LayoutCase{"GreyTopPadded", PixelFormat::kGrey, RowOrder::kTopFirst, 7, true},
                      LayoutCase{"GreyBottomPadded", PixelFormat::kGrey, RowOrder::kBottomFirst, 1, false}),
    [](const ::testing::TestParamInfo<LayoutCase>& row) { return std::string(row.param.name); });

// Layouts sets only refine on the public parameters and relies on the rest starting alike, so a
// default changed on one side has to be changed on the other.
TEST(Facade, ParametersStartWhereTheViewersDo) {
  const arviewer::DetectorParams p;
  const MarkerDetectorParams q;
  EXPECT_EQ(p.chain.filters, q.chain.filters);
  EXPECT_EQ(p.chain.gaussianSteps, q.chain.gaussianSteps);
  EXPECT_EQ(p.chain.logThreshold, q.chain.logThreshold);
  EXPECT_EQ(p.chain.sobelThreshold, q.chain.sobelThreshold);
  EXPECT_EQ(p.chain.thresholdValue, q.chain.thresholdValue);
  EXPECT_EQ(p.secondLook, q.secondLook);
  EXPECT_EQ(p.secondLookPatience, q.secondLookPatience);
  EXPECT_EQ(p.secondLookStride, q.secondLookStride);
  // The viewer's default run refines the points and keeps a refused frame's
  // whole-pixel ones (setTrackingChain), which the internal defaults leave
  // to the viewer.
  EXPECT_TRUE(p.refine);
  EXPECT_TRUE(p.keepUnrefined);
  EXPECT_TRUE(p.boundedLevels);
  EXPECT_TRUE(p.coveredCorner);
  const arviewer::TrackerParams t;
  const MarkerTrackerParams u;
  EXPECT_EQ(t.original, u.design);
  EXPECT_EQ(t.frameRate, u.frameRate);
  EXPECT_EQ(t.minCalibrationIncidence, u.minCalibrationIncidence);
  EXPECT_EQ(t.fixIncidence, u.fixIncidence);
  EXPECT_EQ(t.focalWeightToFix, u.focalWeightToFix);
  EXPECT_EQ(t.minFocalPerWidth, u.minFocalPerWidth);
  EXPECT_EQ(t.maxFocalPerWidth, u.maxFocalPerWidth);
  EXPECT_EQ(t.provisionalFieldOfView, u.provisionalFieldOfView);
  EXPECT_EQ(t.knownFocalLength, u.knownFocalLength);
  EXPECT_EQ(t.knownFieldOfView, u.knownFieldOfView);
}

TEST(Facade, FramesThatCannotBeReadAreRefusedByName) {
  const std::vector<std::uint8_t> pixels(kW * kH * 3, 128);
  const struct {
    const char* name;
    const std::uint8_t* data;
    int width, height;
    // Zero means packed rows. 959 is one byte less than a row of 320 BGR pixels needs, and a
    // negative stride is refused rather than read as rows running upwards.
    std::ptrdiff_t stride;
    const char* says;
  } rows[] = {{"NoData", nullptr, kW, kH, 0, "no data"},
              {"NoWidth", pixels.data(), 0, kH, 0, "not positive"},
              {"NegativeHeight", pixels.data(), kW, -1, 0, "not positive"},
              {"StrideShort", pixels.data(), kW, kH, kW * 3 - 1, "stride"},
              {"StrideNegative", pixels.data(), kW, kH, -kW * 3, "stride"}};
  for (const auto& row : rows) {
    arviewer::Detector detector;
    arviewer::Frame frame;
    frame.data = row.data;
    frame.width = row.width;
    frame.height = row.height;
    frame.stride = row.stride;
    // Each row is wrong in one respect only, so the words looked for in the message show which
    // check refused it.
    try {
      detector.detect(frame);
      ADD_FAILURE() << row.name << ": accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(row.says), std::string::npos) << row.name << ": " << e.what();
    }
  }
}

TEST(Facade, CameraFilesReadBackAndFitEitherRowOrder) {
  test_support::ScratchDir dir("facade-camera");
  const std::string path = dir.path() + "/camera.yaml";
  arviewer::Lens lens;
  lens.fx = 700.25;
  lens.fy = 701.5;
  lens.cx = 319.75;
  lens.cy = 241.125;
  lens.k[0] = -0.125;
  // 0.001 has no exact binary form, so the equality after reading also demands that the file
  // carries enough digits to restore the same double.
  lens.k[2] = 0.001;
  lens.coefficients = 5;
  lens.width = 640;
  lens.height = 480;
  std::string error;
  ASSERT_TRUE(arviewer::writeCameraFile(path, lens, &error)) << error;
  arviewer::CameraFile file;
  ASSERT_TRUE(arviewer::readCameraFile(path, &file, &error)) << error;
  EXPECT_EQ(file.path, path);
  EXPECT_EQ(file.format, arviewer::CameraFileFormat::kOpenCvYaml);
  EXPECT_EQ(file.lens.fx, lens.fx);
  EXPECT_EQ(file.lens.cy, lens.cy);
  EXPECT_EQ(file.lens.coefficients, 5);
  EXPECT_EQ(file.lens.k[2], lens.k[2]);

  arviewer::Lens top, bottom;
  ASSERT_TRUE(arviewer::fitLens(file, 320, 240, arviewer::RowOrder::kTopFirst, &top, &error)) << error;
  ASSERT_TRUE(arviewer::fitLens(file, 320, 240, arviewer::RowOrder::kBottomFirst, &bottom, &error)) << error;
  EXPECT_EQ(top.fx, 350.125);
  // Pixel centres lie on whole numbers, so the picture begins at -0.5. Halving 640 x 480 scales
  // the centre with that half pixel added and then taken off: 0.5 * 320.25 - 0.5 = 159.625. A
  // focal length is simply halved.
  EXPECT_EQ(top.cx, 0.5 * (319.75 + 0.5) - 0.5);
  EXPECT_EQ(top.cy, 0.5 * (241.125 + 0.5) - 0.5);
  EXPECT_EQ(bottom.cy, 239 - top.cy);
  // Turning the rows over changes the sign of y, and the tangential coefficient k[2] has to change
  // sign with it to describe the same lens.
  EXPECT_EQ(bottom.k[2], -top.k[2]);
  // A pixel's undistorted place in one row order is the other's, mirrored.
  double tu, tv, bu, bv;
  ASSERT_TRUE(arviewer::undistortPixel(top, 20, 30, &tu, &tv));
  ASSERT_TRUE(arviewer::undistortPixel(bottom, 20, 239 - 30, &bu, &bv));
  EXPECT_NEAR(bu, tu, 1e-9);
  EXPECT_NEAR(bv, 239 - tv, 1e-9);
  double du, dv;
  ASSERT_TRUE(arviewer::distortPixel(top, tu, tv, &du, &dv));
  EXPECT_NEAR(du, 20, 1e-6);
  EXPECT_NEAR(dv, 30, 1e-6);

  // 640 x 480 is 4:3 and 320 x 200 is 8:5, so no single scale takes one to the other and the fit
  // is refused.
  EXPECT_FALSE(arviewer::fitLens(file, 320, 200, arviewer::RowOrder::kTopFirst, &top, &error));
  EXPECT_NE(error.find(path), std::string::npos) << error;
  // file is used again for the detection below, so this failed read must leave the lens read
  // earlier in place.
  EXPECT_FALSE(arviewer::readCameraFile(dir.path() + "/none.yaml", &file, &error));
  EXPECT_NE(error.find("none.yaml"), std::string::npos) << error;

  // Refinement through the lens is the viewer's: the lens fitted to the frame
  // from the bottom, as the tracker fits it.
  arviewer::DetectorParams params;
  params.refine = true;
  arviewer::Detector detector(params);
  MarkerDetector direct;
  direct.params.refine = true;
  setDefaultChainDetection(&direct.params, true);
  ASSERT_TRUE(direct.prepare(kW, kH));
  MarkerTracker directTracker;
  ASSERT_TRUE(directTracker.loadCameraFile(path, &error)) << error;
  const std::vector<std::uint8_t> viewer = viewerFrames()[3];
  // The direct detector takes a point map, so the tracker fits the lens to 320 x 240 first. The
  // facade is given the file itself and has to arrive at the same points.
  const PointMap map = lensPointMap(*directTracker.lensFor(kW, kH));
  direct.detect(viewer.data(), kW, kH, &map);
  const std::vector<std::uint8_t> mine = layOut(viewer, arviewer::PixelFormat::kBgr, arviewer::RowOrder::kTopFirst, 0);
  arviewer::Frame frame;
  frame.data = mine.data();
  frame.width = kW;
  frame.height = kH;
  const arviewer::Detection d = detector.detect(frame, &file);
  // The lens acts through the refinement; without this check the points could agree although no
  // lens had been used.
  ASSERT_TRUE(d.refined);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(d.x[i], direct.refinedPoints.x[i]) << i;
    EXPECT_EQ(d.bottomUpY[i], direct.refinedPoints.y[i]) << i;
  }
  // A lens for 640 x 400 does not fit a 4:3 frame, and detect must throw rather than go on without
  // the lens.
  arviewer::CameraFile wrongShape = file;
  wrongShape.lens.height = 400;
  EXPECT_THROW(detector.detect(frame, &wrongShape), std::invalid_argument);
}

TEST(Facade, PointsOfOnesOwnInEitherRowOrderTrackAlike) {
  // Whole-pixel points, whose rows turn over exactly.
  arviewer::DetectorParams wholePixels;
  wholePixels.refine = false;
  arviewer::Detector detector(wholePixels);
  arviewer::Tracker fromTop, fromBottom;
  for (const std::vector<std::uint8_t>& bgr : viewerFrames()) {
    arviewer::Frame frame;
    frame.data = bgr.data();
    frame.width = kW;
    frame.height = kH;
    frame.rows = arviewer::RowOrder::kBottomFirst;
    const arviewer::Detection d = detector.detect(frame);
    // Neither tracker is stepped on such a frame, so both keep the same history.
    if (!d.found) continue;
    double y[8];
    for (int i = 0; i < 8; ++i) y[i] = kH - 1 - d.y[i];  // whole pixels: exact
    // Two trackers are needed because each carries its own calibration from frame to frame. The
    // sheet's translation must agree whichever way the rows run, while cy is given in the caller's
    // row order and so comes out mirrored.
    const arviewer::Pose a = fromBottom.step(d.x, d.y, kW, kH, arviewer::RowOrder::kBottomFirst);
    const arviewer::Pose b = fromTop.step(d.x, y, kW, kH, arviewer::RowOrder::kTopFirst);
    EXPECT_EQ(a.usable, b.usable);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(a.sheetTranslation[i], b.sheetTranslation[i]);
    EXPECT_EQ(a.cx, b.cx);
    EXPECT_EQ(b.cy, kH - 1 - a.cy);
  }
}

TEST(Facade, TheVersionIsTheProjects) {
  EXPECT_STREQ(arviewer::version(), ARV_PROJECT_VERSION);
  EXPECT_STREQ(ARVIEWER_VERSION_STRING, ARV_PROJECT_VERSION);
  char text[32];
  std::snprintf(text, sizeof text, "%d.%d.%d", ARVIEWER_VERSION_MAJOR, ARVIEWER_VERSION_MINOR, ARVIEWER_VERSION_PATCH);
  EXPECT_STREQ(text, ARV_PROJECT_VERSION);
  // Version 1.2.3 would give 10203. Minor and patch have two decimal digits each, so the numbers
  // keep their order only while both stay below 100.
  EXPECT_EQ(ARVIEWER_VERSION_NUMBER,
            ARVIEWER_VERSION_MAJOR * 10000 + ARVIEWER_VERSION_MINOR * 100 + ARVIEWER_VERSION_PATCH);
}

}  // namespace
