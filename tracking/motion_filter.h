// A motion-adaptive low-pass for the marker's pose: the One Euro filter
// (Casiez, Roussel and Vogel 2012) on the translation and on the rotation.
//
// Each quantity passes a first-order low-pass whose cutoff rises with its
// speed: at rest the cutoff is low and the measurement's jitter is averaged
// away, in motion it is high and the lag small. Per sample, with the time
// step dt and the smoothing factor of a cutoff fc
//   alpha(fc) = 1 / (1 + 1 / (2 pi fc dt)),
// the speed is the raw difference to the previous measurement over dt,
// low-passed with alpha(derivativeCutoff); then
//   fc = minCutoff + beta |speed|,   x_hat <- x_hat + alpha(fc) (x - x_hat).
// The translation is filtered as a 3-vector with one cutoff from the norm of
// its velocity. The rotation is filtered on the sphere of unit quaternions:
// its speed is the angular velocity (the rotation vector of R R_prev^T over
// dt, in the camera's frame) and the update moves the filtered rotation along the shortest arc
// toward the measurement by the fraction alpha (a slerp), renormalised.
// Every output is a convex step from the last output toward the measurement
// (0 < alpha < 1): a step is followed without overshoot, whatever the
// parameters.
//
// Parameters and their physical meaning:
//   minCutoff         Hz: the cutoff at rest. A first-order low-pass at 30
//                     fps lowers white jitter's standard deviation by
//                     sqrt(alpha / (2 - alpha)): 0.31 at 1 Hz, 0.22 at 0.5 Hz.
//   beta              Hz per unit of speed (s / cm for the translation, s /
//                     rad for the rotation): how fast the cutoff rises with
//                     motion. A step of size S first reads as the speed
//                     alpha_d S / dt (alpha_d = alpha(derivativeCutoff)), so
//                     the cutoff jumps by beta alpha_d S / dt.
//   derivativeCutoff  Hz: the low-pass of the speed. Higher follows a change
//                     of speed (a cut, a tremor) sooner but lets more of the
//                     jitter's own speed lift the cutoff at rest.
// How the defaults were chosen. The pose's jitter when the corners jitter by
// 0.03 px (the subpixel corners at sensor noise 2), solved at f = 800 px
// (pose_solver.h): 0.001 cm across and 0.002 to 0.013 cm in depth, and 2e-4
// to 2e-3 rad, from 40 to 100 units away. minCutoff = 1 Hz for both: the
// plain low-pass's 0.31, and with the jitter's speed lifting the cutoff the
// measured rest jitter is 0.37 of the input for the translation (0.005 cm per
// axis) and 0.49 for the rotation (4e-4 rad per axis). beta so that a cut
// settles within two frames: a 10 degree turn (alpha_d = 0.46 at 4 Hz) lifts
// the cutoff to 360 Hz with beta = 150 s/rad: 1.3 % of it is left after the
// first frame and 0.03 % after the second. The translation takes the same
// 4 Hz on its speed and beta = 10 s/cm: a hand's tremor (0.5 degrees at 5
// Hz) moves a small marker's picture mostly as a sideways shift, which the
// estimate partly takes as one, and a lower beta or a slower speed filter
// left half of that shift behind (track-eval's tremor scenario: 0.26 px
// median overlay error with these, 1.0 px with beta = 4 and 2 Hz), while
// the rest jitter of the translation rose by a tenth only. Smaller jumps
// settle more slowly: they are the ones jitter is mistaken for. The
// rotation's derivativeCutoff is as high because a wobble must reach the
// cutoff within its period.
//
// Time: the caller's time stamps, seconds, increasing. A stamp not after the
// previous one (repeated, out of order, not finite) counts as one step of the
// previous length (1/30 s before any). A long gap (the marker out of sight)
// makes alpha near 1: the pose jumps to the new measurement.
//
// Arrays: rotations 9 doubles row-major (proper rotations; a matrix slightly
// off orthonormal is taken as the rotation of its normalised quaternion, by
// Shepperd's method), translations
// 3 doubles, marker units. Outputs may alias inputs. No allocation; the state
// is the plain record below, which the caller owns.
#pragma once

namespace pose {

struct OneEuroParameters {
  double minCutoff;         // Hz
  double beta;              // Hz per (unit / s)
  double derivativeCutoff;  // Hz
};

struct MotionFilterParameters {
  OneEuroParameters translation = {1.0, 10.0, 4.0};  // marker units (cm)
  OneEuroParameters rotation = {1.0, 150.0, 4.0};   // radians
};

struct MotionFilter {
  MotionFilterParameters parameters;
  // State: read it, do not write it (motion_filter_reset starts again).
  bool started = false;
  double time = 0;                        // seconds, of the last sample
  double step = 1.0 / 30.0;               // seconds, the last time step
  double rotation[4] = {1, 0, 0, 0};      // filtered, unit quaternion (w, x, y, z)
  double rawRotation[4] = {1, 0, 0, 0};   // last measurement
  double translation[3] = {0, 0, 0};      // filtered
  double rawTranslation[3] = {0, 0, 0};   // last measurement
  double velocity[3] = {0, 0, 0};         // filtered, units / s
  double angularVelocity[3] = {0, 0, 0};  // filtered, rad / s
};

// Forget the past: the next sample passes unfiltered. Parameters are kept.
void motion_filter_reset(MotionFilter* filter);

// One sample at `time` seconds: writes the filtered pose. The first sample
// (and the first after a reset) is passed through and starts the filter. A
// sample with a non-finite element is refused: false, nothing written, the
// state unchanged. True otherwise.
bool motion_filter_update(MotionFilter* filter, double time, const double* rotation, const double* translation,
                          double* filteredRotation, double* filteredTranslation);

}  // namespace pose
