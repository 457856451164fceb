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

namespace evaluation {

CameraModel truthCamera(const capture::GroundTruth& truth);

double rotationErrorDegrees(const double* estimated, const double* truth);
double translationErrorPercent(const double* estimated, const double* truth);
double focalErrorPercent(double estimated, double truth);

// The rotation vector (axis times angle, radians) of R_ref^T R, for the
// spread of a sequence of rotations around a reference.
void relativeRotationVector(const double* reference, const double* rotation, double* omega);

}  // namespace evaluation
