// The detection view end to end on the synthetic camera, headless: the eight
// identified points against the camera's exact ones over an orbit, and on
// still poses that the viewer used to miss or get wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/output/run_outputs.h"
#include "app/headless.h"
#include "app/frame/viewer_state.h"

namespace viewer {
namespace {

double distance(double ax, double ay, double bx, double by) { return std::hypot(ax - bx, ay - by); }

// The marker's width in the picture: the shorter of its two long sides
// (outer corners 0-1 and 3-2), in pixels.
double markerWidth(const capture::GroundTruth& t) {
  return std::min(distance(t.points[0][0], t.points[0][1], t.points[1][0], t.points[1][1]),
                  distance(t.points[3][0], t.points[3][1], t.points[2][0], t.points[2][1]));
}

TEST(DetectionHeadless, SyntheticOrbitPointsWithinTwoPixelsOfTheTruth) {
  constexpr long kFrames = 300;
  ViewerState state;
  state.device = createSteppedSyntheticDevice(capture::SyntheticOptions{});
  createSlots(state);
  state.panel.threeViewMode = false;
  state.slots[kDetectionView]->detect = true;

  long eligible = 0, within = 0;
  double meanX = 0, meanY = 0;  // offsets of the points found within 2 px
  double worst = 0;
  const long done = runFrames(state, kFrames, [&](ViewerState& s) {
    const TrackLogRow r = frameRecord(s);
    ASSERT_TRUE(r.hasTruth);
    const capture::GroundTruth& t = *s.device->groundTruth();
    if (!t.markerVisible || markerWidth(t) < 80) return;
    ++eligible;
    if (!r.found) return;
    double frameWorst = 0, dx[8], dy[8];
    for (int i = 0; i < 8; ++i) {
      dx[i] = r.points[i].x - t.points[i][0];
      dy[i] = r.points[i].y - t.points[i][1];
      frameWorst = std::max(frameWorst, std::hypot(dx[i], dy[i]));
    }
    worst = std::max(worst, frameWorst);
    if (frameWorst > 2.0) return;
    ++within;
    for (int i = 0; i < 8; ++i) meanX += dx[i], meanY += dy[i];
  });
  ASSERT_EQ(done, kFrames);
  ASSERT_GT(eligible, kFrames / 2);
  ASSERT_GT(within, 0);
  // The edge bands lie half outside each outline, so each corner is found up
  // to a pixel outward of the true one; over the eight points these offsets
  // cancel, and a mean offset of half a pixel would mean the two sides count
  // pixels differently.
  meanX /= 8.0 * within;
  meanY /= 8.0 * within;
  std::printf("%ld of %ld frames within 2 px, worst %.2f px, mean offset (%.3f, %.3f) px\n", within, eligible,
              worst, meanX, meanY);
  EXPECT_LT(std::fabs(meanX), 0.3);
  EXPECT_LT(std::fabs(meanY), 0.3);
  EXPECT_GE(within * 100, eligible * 98) << within << " of " << eligible << " frames within 2 px; worst "
                                         << worst << " px";
}

// Still poses (one frame each, the default detection view) that the viewer
// missed or reported wrong: every point must now lie within 3 px of its true
// place.
TEST(DetectionHeadless, StillPosesOnceMissedOrWrongAreFoundWithinThreePixels) {
  struct Row {
    const char* name;
    const char* options;
  };
  const Row rows[] = {
      // Missed: a blunt corner seen obliquely is no corner to the vertex
      // rule, so an outline had three vertices.
      {"tilt 65, turned 30", "motion=static,distance=60,tilt=65,yaw=30"},
      {"tilt 65, turned 45, at 100", "motion=static,distance=100,tilt=65,yaw=45"},
      {"tilt 75, turned 75", "motion=static,distance=60,tilt=75,yaw=75"},
      // Wrong by 378 px: the hole's outline had three vertices, and the white
      // sheet's edge around the black rectangle's made the smallest pair.
      {"the sheet's edge taken for the outer rectangle", "motion=static,distance=60,tilt=60,yaw=45"},
      // Wrong by 214 px.
      {"tilt 60, turned 60, at 100", "motion=static,distance=100,tilt=60,yaw=60"},
      {"light falling off across the whole picture", "motion=static,distance=80,tilt=45,gradient=0.5"},
      {"defocus 1.5 at 45 degrees", "motion=static,distance=80,tilt=45,blur=1.5"},
      {"defocus 2 at 45 degrees", "motion=static,distance=80,tilt=45,blur=2"},
      // Missed: the edges fall below the Sobel threshold; the local
      // threshold finds the marker.
      {"defocus 3 at 45 degrees", "motion=static,distance=80,tilt=45,blur=3"},
      // Missed: the hole is 10 px tall, its edge band merges with the outer
      // outline's, and the local threshold's hole has corners closer than
      // 10 px.
      {"a hole seen almost edge-on: tilt 75 at 160", "motion=static,distance=160,tilt=75,yaw=0"},
      {"tilt 70, turned 60, at 160", "motion=static,distance=160,tilt=70,yaw=60"},
      // 4.6 and 3.9 px off: the wider search's blunt corners landed among
      // the short hull edges that cut them.
      {"blunt corners of fitted outlines: tilt 75, turned 45", "motion=static,distance=60,tilt=75,yaw=45"},
      {"tilt 70, turned 45, at 100", "motion=static,distance=100,tilt=70,yaw=45"},
      // 3.4 px off: the edge chain's wider search found a pair, the local
      // threshold one that agrees better with the marker's geometry.
      {"tilt 75, turned 15, at 100", "motion=static,distance=100,tilt=75,yaw=15"},
      // 3.2 and 3.9 px off: a wedge-shaped corner of the black rectangle
      // seen nearly edge-on was taken a few pixels back from its tip.
      {"a sharp corner's tip: tilt 75, turned 30, at 100", "motion=static,distance=100,tilt=75,yaw=30"},
      {"tilt 75, turned 15, at 160", "motion=static,distance=160,tilt=75,yaw=15"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    capture::SyntheticOptions options;
    std::string error;
    ASSERT_TRUE(capture::parseSyntheticOptions(r.options, &options, &error)) << error;
    ViewerState state;
    state.device = createSteppedSyntheticDevice(options);
    createSlots(state);
    state.panel.threeViewMode = false;
    state.slots[kDetectionView]->detect = true;
    ASSERT_EQ(runFrames(state, 1), 1);
    ASSERT_TRUE(state.detector.search.havePair);
    const capture::GroundTruth& t = *state.device->groundTruth();
    for (int i = 0; i < 8; ++i) {
      EXPECT_LE(distance(state.detector.points.points[i].x, state.detector.points.points[i].y, t.points[i][0],
                         t.points[i][1]),
                3.0)
          << "point " << i;
    }
  }
}

// After a long run of frames without a marker the local threshold looks on
// every fourth frame only: a marker that only it can find (defocus 3) is
// then found within four frames, not at once.
TEST(DetectionHeadless, AfterALongRunWithoutAMarkerTheLocalThresholdLooksEveryFourthFrame) {
  capture::SyntheticOptions options;
  std::string error;
  ASSERT_TRUE(capture::parseSyntheticOptions("motion=static,distance=80,tilt=45,blur=3", &options, &error)) << error;
  ViewerState state;
  state.device = createSteppedSyntheticDevice(options);
  createSlots(state);
  state.panel.threeViewMode = false;
  state.slots[kDetectionView]->detect = true;
  // Ten frames without a marker: the next look is after the twelfth.
  state.detector.framesWithoutMarker = 10;
  constexpr MarkerDetectorParams kParams{};
  static_assert(kParams.secondLookPatience <= 10 && kParams.secondLookStride == 4, "the frames below assume these");
  std::vector<bool> found;
  runFrames(state, kParams.secondLookStride, [&](ViewerState& s) { found.push_back(s.detector.search.havePair); });
  EXPECT_EQ(found, (std::vector<bool>{false, false, true, true}));
  EXPECT_EQ(state.detector.framesWithoutMarker, 0);
}

}  // namespace
}  // namespace viewer
