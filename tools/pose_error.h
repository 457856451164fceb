// How far a calibrated camera is from the synthetic camera's ground truth, for
// the evaluation tool and the tests.
//
// Both sides use one camera relation: a marker point (X, Y, 0) is at the
// camera point R [X Y 0]^T + T and at the image point u = f x / w, v = f y / w
// in pixels from the image centre, where v counts memory-order rows (row 0 is
// the first row of the frame buffer). The tracking chain centres the
// identified points on exactly those axes (app/frame/tracking_chain.h), so the truth
// is taken as it is: truthCamera() is the one place where a change of axes
// between the two would be made, and none is needed.
//
// Errors: rotation as the angle of R_est^T R_gt (degrees, 0..180);
// translation as |T_est - T_gt| / |T_gt| in percent; focal length as
// |f_est - f_gt| / f_gt in percent. Non-finite input gives a non-finite error.
#pragma once

#include <array>
#include <cmath>
#include <vector>

#include "platform/capture.h"
#include "tracking/calibration.h"
#include "tracking/lens.h"

namespace evaluation {

CameraModel truthCamera(const capture::GroundTruth& truth);

double rotationErrorDegrees(const double* estimated, const double* truth);
double translationErrorPercent(const double* estimated, const double* truth);
double focalErrorPercent(double estimated, double truth);

// The rotation vector (axis times angle, radians) of R_ref^T R, for the
// spread of a sequence of rotations around a reference.
void relativeRotationVector(const double* reference, const double* rotation, double* omega);

// The synthetic camera's lens (memory order) from its truth.
Lens truthLens(const capture::GroundTruth& truth);

// How far from where the picture shows them the viewer draws three model
// points 10 units off the marker plane on the camera's side (above its
// centre and above two opposite outer corners), the largest of the three in
// pixels of a width x height frame; infinite when the estimate puts one
// behind the camera.
//   Drawn: with `lens` (a camera file; the picture is shown undistorted) at
//   (cx + fx x/w, cy + fy y/w), fx being the estimate's focal length;
//   without, the pinhole centred on the frame, (W/2 + f x/w, H/2 + f y/w),
//   whole halves as the tracking chain's.
//   Shown: the truth's lens puts the point at a pixel of the frame; with
//   `lens` the view shows that pixel where `lens` undistorts it to.
double overlayErrorPixels(const CameraModel& estimated, const capture::GroundTruth& truth, const Lens* lens,
                          int width, int height);

// The three points of overlayErrorPixels one by one: shown[p] where the
// picture has probe p, drawn[p] where the viewer draws it (pixels of the
// frame, column and row). valid[p] is false for a probe the truth's lens
// cannot show (not measured); behind is true when the estimate puts a
// shown probe behind the camera (its drawn place is then meaningless).
struct OverlayProbes {
  bool valid[3] = {false, false, false};
  bool behind = false;
  double shown[3][2] = {};
  double drawn[3][2] = {};
};
OverlayProbes overlayProbes(const CameraModel& estimated, const capture::GroundTruth& truth, const Lens* lens,
                            int width, int height);

// --- measures of a track over frames ----------------------------------------
// A track is one value per frame, NaN where the frame gave none.

// Nearest-rank quantile q in [0, 1] of the values; NaN for none.
double quantile(std::vector<double> values, double q);

// How far, pixels, a drawn point goes past its true place after that place
// jumped or moved from `from` to `to`: the largest component along the
// motion's direction, (drawn_k - to) . (to - from) / |to - from|, over the
// frames, and 0 when it never passes (a lagging point stays behind, at
// negative components). NaN when from = to or no frame is given.
double overshootPixels(const double from[2], const double to[2], const std::vector<std::array<double, 2>>& drawn);

// Frames after an event until the error stays below `limit`: the smallest n
// with errors[k] < limit for every k >= n (a NaN frame counts as above).
// -1 when the last error is not below the limit (never settled), or for no
// frames.
long settleFrames(const std::vector<double>& errors, double limit);

// By how many frames `tracked` trails `truth` over frames [from, to): the
// shift tau in [-maxLag, maxLag] (steps of 0.01 frame) and offset c that
// minimise the mean of (tracked[k] - truth(k - tau) - c)^2, truth(x) linear
// between frames; frames where either is NaN, or k - tau falls outside the
// truth, are left out (NaN when fewer than half the window remain). The
// offset takes up a constant bias of the estimate.
double shiftLagFrames(const std::vector<double>& truth, const std::vector<double>& tracked, long from, long to,
                      double maxLag);

// A sinusoid of known period through a track: a sin(2 pi k / P) + b cos(...)
// + c by least squares over the frames that have a value.
struct Sinusoid {
  double amplitude = NAN;  // sqrt(a^2 + b^2)
  double phase = NAN;      // radians: the track is amplitude sin(2 pi k / P + phase) + c
};
Sinusoid fitSinusoid(const std::vector<double>& track, double periodFrames);
// The lag of `tracked` behind `truth` at that period, frames in (-P/2, P/2]
// (a lag of more than half a period cannot be told from a lead), and the
// gain, the ratio of their amplitudes.
void sinusoidLag(const std::vector<double>& truth, const std::vector<double>& tracked, double periodFrames,
                 double* lagFrames, double* gain);

// Frame-to-frame steps of a rotation track (row-major 3 x 3 matrices, NaN
// in the first element where a frame has none): the angle of R_{k-1}^T R_k,
// degrees, for each k whose frame and the one before both have one.
struct RotationSteps {
  double largest = NAN;  // degrees; NaN for no step
  long over = 0;         // steps larger than the limit
  long steps = 0;
};
RotationSteps rotationSteps(const std::vector<std::array<double, 9>>& rotations, double limitDegrees);

}  // namespace evaluation
