// Constant-velocity smoothing of marker image points and of the camera pose,
// and the rotation conversions the pose smoother needs.
//
// Both smoothers are KalmanFilter records (kalman.h) built here; the caller
// owns the returned filter and frees it with kalman_release. All filter
// quantities are single precision, so values leaving the smoothers carry
// float precision even though the interfaces use doubles.
//
// Life of a smoother, as the tracking chain runs it:
//   - first frame with a marker (or the first after a reset): *_create from
//     that frame's values; the values themselves are used unfiltered;
//   - every further frame with a marker: *_update, which rewrites its inputs
//     in place with the filtered values (one prediction step per call,
//     whatever the number of frames since the last one);
//   - reset or exit: kalman_release.
//
// Point smoother (N points, xs and ys in pixels relative to the image centre):
//   state x0..x(N-1), y0..y(N-1), then the 2N velocities (n = 4N);
//   measurement x0..x(N-1), y0..y(N-1) (m = 2N).
// Pose smoother: state (rx, ry, rz, tx, ty, tz) and their six velocities
//   (n = 12); measurement three angles and the translation (m = 6).
//
// Angles are radians; an angle triple (rx, ry, rz) stands for
//   R = Rz(rz) * Ry(ry) * Rx(rx).
// 3 x 3 rotations are 9 doubles, row-major.
#pragma once

#include "common/rotation3.h"
#include "tracking/kalman.h"

// Filter for N points, noise parameter r: R = r*I, P = r*100000*I, state = the
// points with zero velocities. Reads xs and ys only. nullptr when N < 1, a
// pointer is null or memory is exhausted.
KalmanFilter* smooth_points_create(int N, const double* xs, const double* ys, float r);

// One predict/correct step with velocity noise k*q and time step k, then
// xs[i], ys[i] = the filtered positions. Returns 1 when the innovation
// distance is below 50 (a consistent measurement), 0 otherwise (also when it
// is not a number); the points are rewritten in both cases. Returns 0 without
// touching anything when filter is null or was not made for N points.
int smooth_points_update(int N, double* xs, double* ys, float q, int k, KalmanFilter* filter);

// Filter for the pose: R = diag(a, a, a, b, b, b), P = diag(six times 1e-5,
// six times 100000), state = angles_from_rotation(rotation), translation,
// zero velocities. nullptr when a pointer is null or memory is exhausted.
KalmanFilter* smooth_pose_create(double a, double b, const double* rotation,
                                 const double* translation);

// One step: the measured rotation is filtered as a rotation relative to the
// previous estimate (its angles are near zero, away from the wrap-around),
// the translation directly; rotation and translation are rewritten with the
// filtered pose. Velocity noise a*k (angles) and b*k (translation), time step
// k. Returns 1; 0 without touching anything when filter is null or not a pose
// filter (n = 12, m = 6).
int smooth_pose_update(double a, double b, double* rotation, double* translation, double k,
                       KalmanFilter* filter);

// angles = (rx, ry, rz) with rz in (-pi, pi], ry in [-pi/2, pi/2], rx in
// (-pi, pi]. When R00 = R10 = 0 (ry = +-pi/2) rz comes out as 0 and rx takes
// the remaining rotation.
void angles_from_rotation(const double* rotation, double* angles);
void rotation_from_angles(const double* angles, double* rotation);
