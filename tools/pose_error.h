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

}  // namespace evaluation
