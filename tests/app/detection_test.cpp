// The detection view end to end on the synthetic camera, headless: the eight
// identified points against the camera's exact ones over an orbit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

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
  state.threeViewMode = false;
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

}  // namespace
}  // namespace viewer
