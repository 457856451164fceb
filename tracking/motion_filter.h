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
// its speed is the angular velocity (the rotation vector of R_prev^-1 R over
// dt) and the update moves the filtered rotation along the shortest arc
// toward the measurement by the fraction alpha (a slerp), renormalised.
// Every output is a convex step from the last output toward the measurement:
// a step is followed without overshoot, whatever the parameters.
//
// Parameters and their physical meaning (defaults below, for the tracking of
// this program at 30 frames per second):
//   minCutoff         Hz: the cutoff at rest. The rest jitter's standard
//                     deviation falls by sqrt(alpha / (2 - alpha)), a factor
//                     of 0.37 at 1.5 Hz and 30 fps.
//   beta              Hz per unit of speed (s / cm for the translation, s /
//                     rad for the rotation): how fast the cutoff rises with
//                     motion. A step of size S gives a first speed estimate of
//                     alpha_d S / dt; beta is chosen so that a cut (a jump of
//                     a few cm or degrees) raises the cutoff beyond 40 Hz,
//                     alpha > 0.88, and the output settles within two frames.
//   derivativeCutoff  Hz: the low-pass of the speed estimate. Higher follows
//                     changes of speed (a tremor) sooner but lets more of the
//                     jitter's speed raise the cutoff at rest.
// The defaults come from the pose's jitter when the corners jitter by 0.03 px
// (the subpixel corners at sensor noise 2): about 0.002 cm across and 0.01 cm
// in depth, and 1e-4 to 1e-3 rad, at 60 to 100 cm with f = 800 px. The
// jitter's speed estimate must not lift the cutoff much at rest: beta times
// the jitter's filtered speed stays near or below minCutoff.
//
// Time: the caller's time stamps, seconds, increasing. A stamp not after the
// previous one (repeated, out of order, not finite) counts as one step of the
// previous length (1/30 s before any). A long gap (the marker out of sight)
// makes alpha near 1: the pose jumps to the new measurement.
//
// Arrays: rotations 9 doubles row-major (proper rotations; a matrix slightly
// off orthonormal is taken at its quaternion's nearest rotation), translations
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
  OneEuroParameters translation = {1.5, 4.0, 2.0};   // marker units (cm)
  OneEuroParameters rotation = {1.5, 150.0, 4.0};    // radians
};

struct MotionFilter {
  MotionFilterParameters parameters;
  // State: read it, do not write it (motion_filter_reset starts again).
  bool started = false;
  double time = 0;            // seconds, of the last sample
  double step = 1.0 / 30.0;   // seconds, the last time step
  double rotation[4] = {1, 0, 0, 0};     // filtered, unit quaternion (w, x, y, z)
  double rawRotation[4] = {1, 0, 0, 0};  // last measurement
  double translation[3] = {0, 0, 0};     // filtered
  double rawTranslation[3] = {0, 0, 0};  // last measurement
  double velocity[3] = {0, 0, 0};        // filtered, units / s
  double angularVelocity[3] = {0, 0, 0}; // filtered, rad / s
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
