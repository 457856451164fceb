// The pose of the flat marker from N of its points seen by a pinhole camera:
// both solutions of the planar pose problem, each refined to the least sum of
// squared reprojection errors, and the choice between them.
//
// Camera (the calibration's, calibration.h): a marker point (X, Y, 0) lies at
//   p = R (X, Y, 0) + t = (x, y, w)
// and is seen at the pixel (u, v) = (f x / w + cx, f y / w + cy), where u, v
// are centred memory-order pixels (relative to the image centre, v growing up
// the picture, tracking/lens.h) and (cx, cy) is the principal point's offset
// from that centre (0, 0 for the calibration's camera). R is a proper rotation,
// 9 doubles row-major, t 3 doubles in marker units: the CameraModel's
// `rotation` and `translation` as camera_matrices.h and the model's drawing
// take them (a model point (X, Y, Z) is drawn at R (X, Y, -Z) + t). The usual
// computer-vision convention (camera y down, rows from the top) is
// R_s = F R F, t_s = F t with F = diag(1, -1, 1) (sheet_pose.h):
// pose_to_usual and pose_from_usual convert.
//
// Method. A plane seen by a pinhole camera has, in general, two poses that
// explain its image to first order: they tilt the plane by about the same
// angle to opposite sides of the line of sight, and the farther and the more
// square-on the marker, the less the perspective tells them apart. Both come
// from infinitesimal plane-based pose estimation (IPPE: the homography from the
// centred marker plane to the normalised image, its Jacobian at the centroid's
// image, and the two rotations that Jacobian admits); each is then refined by
// Levenberg-Marquardt over a rotation increment (R <- exp([w]x) R), the
// translation and, in the focal variant, ln f, minimising
//   E = sum_i |(u_i, v_i) - project(X_i, Y_i)|^2.
// On exact points the refined residual is at rounding level (below 1e-9 px).
//
// Correspondences: N points as four arrays, marker X, Y (marker units, any
// coplanar layout with at least 4 points, no three of any four collinear) and
// image u, v (centred pixels, already undistorted). 4 <= N <= kPoseMaxPoints.
//
// Residual: rms = sqrt(E / N), pixels (the mean squared distance per point).
//
// Failure: 0 solutions (nothing written) when N is out of range, a pointer is
// null, the focal length is not positive and finite, the points admit no
// homography (degenerate layout), or no refined pose puts every point in
// front of the camera with a finite residual. Nothing is allocated; no state.
#pragma once

struct CameraModel;

namespace pose {

constexpr int kPoseMaxPoints = 256;

struct PlanarPose {
  double rotation[9];     // R, row-major
  double translation[3];  // t, marker units
  double focalLength;     // pixels: the one given, or the estimate
  // Standard deviation of the focal length's estimate, pixels: 0 when the
  // focal length was held fixed; +infinity when the view does not determine
  // it (seen exactly square-on, f and the depth trade off freely).
  double focalSigma;
  double rms;      // pixels, see above
  int iterations;  // Levenberg-Marquardt steps taken
};

// Both planar solutions for the focal length f, refined with f held fixed.
// Returns the number written to solutions[0..1], best (lower rms) first: 2,
// or 1 when the second refines into the first (its search comes within
// 1e-3 rad and 1e-3 |t| of it, or ends within 1e-6): the mirror pose is an
// optimum of its own only where the perspective is weak (the marker far or
// small in the picture, or steep), and square-on the two coincide; or 0 on
// failure.
int solve_planar_pose(int N, const double* X, const double* Y, const double* u, const double* v, double f,
                      double cx, double cy, PlanarPose* solutions);

// As solve_planar_pose, refining the focal length as well (7 unknowns). The
// search starts from initialF when it is positive, otherwise from the focal
// length the homography alone gives (the two constraints r1 . r2 = 0,
// |r1| = |r2| on H = diag(f, f, 1) [r1 r2 t]); with initialF <= 0 and a view
// too square-on for that (the estimate not positive, or beyond 1000 times the
// image points' largest distance from the principal point), 0 is returned.
// focalSigma = f sqrt(s^2 [(J^T J)^-1]_ff), J the Jacobian of the 2N
// residuals over (w, t, ln f) at the solution, s = pointSigma (the image
// points' noise per coordinate, pixels) when it is positive, otherwise the
// residual's s^2 = E / (2N - 7). A large focalSigma / focalLength (say above
// 0.05) marks a view that does not determine f.
int solve_planar_pose_focal(int N, const double* X, const double* Y, const double* u, const double* v,
                            double initialF, double cx, double cy, double pointSigma, PlanarPose* solutions);

// The rule for choosing between the two solutions. The lower residual wins,
// unless the two residuals cannot be told apart: when
//   rms[second] <= ratio * max(rms[first], noiseFloor)
// (noiseFloor in pixels, about the corners' jitter) the solution whose
// rotation is nearer the previous pose's (the angle of R_prev^T R) is kept, so
// the pose does not rock between them from frame to frame.
struct PoseChoice {
  double ratio = 1.5;
  double noiseFloor = 0.05;
};

// Index into solutions[0..count-1] of the solution to use: 0 when count is 1,
// when previousRotation is null (no previous pose) or when the residuals
// differ; otherwise as PoseChoice says. -1 when count < 1 or solutions is null.
int choose_planar_pose(const PlanarPose* solutions, int count, const double* previousRotation,
                       const PoseChoice& choice = PoseChoice());

// The pixel (centred, memory order) at which `pose` sees the marker point
// (X, Y, 0); false (outputs untouched) behind the camera (w <= 0).
bool planar_pose_project(const PlanarPose& pose, double cx, double cy, double X, double Y, double* u, double* v);

// The camera of the calibration (calibration.h) with this pose and focal
// length: rotation, translation and focalLength copied.
void planar_pose_to_camera(const PlanarPose& pose, CameraModel* camera);

// Between this camera's R, t and the usual convention's R_s, t_s (camera x
// right, y down, z forward; the sheet's axes of sheet_pose.h):
// R_s = F R F, t_s = F t, F = diag(1, -1, 1), its own inverse. A sheet point
// (X, -Y, 0) then lies at p_s = R_s (X, -Y, 0) + t_s, and f p_s / z_s =
// (u - cx, cy - v): the same pixel with rows counted downward. Outputs may
// alias inputs.
void pose_to_usual(const double* rotation, const double* translation, double* usualRotation,
                   double* usualTranslation);
void pose_from_usual(const double* usualRotation, const double* usualTranslation, double* rotation,
                     double* translation);

}  // namespace pose
