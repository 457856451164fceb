// Coplanar camera calibration (the closed-form stages of Tsai's method): no
// lens distortion, square pixels, principal point at the image centre, no
// iterative refinement.
//
// Camera relation for a marker point (X, Y, 0), with rotation r1..r9
// (row-major) and translation (Tx, Ty, Tz):
//   x = r1*X + r2*Y + Tx,  y = r4*X + r5*Y + Ty,  w = r7*X + r8*Y + Tz,
//   u = f*x/w,  v = f*y/w      (u, v in pixels from the image centre).
//
// Correspondences: N points as four arrays of doubles, model X, Y (marker
// units) and image u, v (centred pixels). Capacities: stage 1 takes up to 128
// points (at least 5 in general position for a solution), stage 4 and the
// final depth fit, with two equations per point, up to 64.
//
// Module state: the stage-1 coefficients a1..a5 (standing for r1/Ty, r2/Ty,
// Tx/Ty, r4/Ty, r5/Ty) are kept per thread between the stages of one
// calibration; every other quantity lives in the caller's arrays.
//
// Results: 1 on success, 0 on failure. A failing stage writes nothing; what
// earlier stages of the same call wrote stays written (see each function).
#pragma once

struct CameraModel {
  double focalLength;     // pixels; 0 until a first calibration succeeded
  double translation[3];  // Tx, Ty, Tz in marker units
  double rotation[9];     // r1..r9, row-major
};

// Full calibration: focal length, translation and rotation. Stage 1, 2 or the
// first stage 4 failing returns 0; when stage 1 or 2 fails nothing has been
// written, when stage 4 fails Tx, Ty and the rotation are already written. A
// negative focal length from stage 4 means the rotation's sign ambiguity went
// the wrong way: r3, r6, r7, r8 are negated and stage 4 runs again.
int calibrate_first(int N, const double* X, const double* Y, const double* u, const double* v,
                    double* focalLength, double* translation, double* rotation);

// Rotation and translation for a known focal length: stages 1 to 4 as in
// calibrate_first (stage 4 only to settle the sign ambiguity, its focal length
// is discarded and translation[2] is overwritten by its Tz), then Tz is refitted
// with focalLength held fixed. Returns 0 when stage 1, 2, 4 or the final fit
// fails, leaving whatever the stages before the failure wrote.
int calibrate_next(int N, const double* X, const double* Y, const double* u, const double* v,
                   double focalLength, double* translation, double* rotation);

// Stage 1: least-squares fit of a1..a5 to the N equations
//   X*v*a1 + Y*v*a2 + v*a3 - X*u*a4 - Y*u*a5 = u.
// Returns 1 and keeps a1..a5 in the module state, 0 (state unchanged) when
// N is outside 1..128, a pointer is null or the fit has no solution.
int calib_linear_stage(int N, const double* X, const double* Y, const double* u, const double* v);

// Read or replace the module's a1..a5 (a[0..4]), e.g. to run the later stages
// on coefficients obtained elsewhere.
void calib_coefficients(double* a);
void calib_set_coefficients(const double* a);

// Stage 2: Ty from the magnitudes of a1..a5 (tolerance 1e-8 for the special
// cases with two vanishing coefficients), its sign from the point farthest
// from the image centre, and Tx = a3*Ty; writes translation[0..1] only.
// Returns 0 with nothing written when Ty^2 cannot be formed (a vanishing
// denominator, D = a1*a5 - a4*a2 = 0 in the general case), is not positive or
// not finite, or when N < 1 or a pointer is null.
int calib_translation_xy(int N, const double* X, const double* Y, const double* u, const double* v,
                         double* translation);

// Stage 3: the rotation from a1..a5 and Ty = translation[1]: the first two rows
// scaled from the coefficients and completed to unit length (a negative
// 1 - r1^2 - r2^2 left by rounding counts as 0), the third row their cross
// product. Writes all nine elements.
void calib_rotation(const double* translation, double* rotation);

// Stage 4: least-squares fit of (f, Tz) to the 2N equations
//   x_i*f - u_i*Tz = w_i*u_i,   y_i*f - v_i*Tz = w_i*v_i   (w_i = r7*X_i + r8*Y_i),
// using Tx, Ty and the rotation given. Returns 1 with *focalLength and
// translation[2] written, 0 with nothing written when N is outside 1..64, a
// pointer is null or the fit has no solution.
int calib_focal_depth(int N, const double* X, const double* Y, const double* u, const double* v,
                      double* focalLength, double* translation, const double* rotation);

// Final depth fit: Tz alone for the focal length given, from
//   -u_i*Tz = w_i*u_i - f*x_i,   -v_i*Tz = w_i*v_i - f*y_i.
// Note the argument order (rotation before translation). Returns 1 with
// translation[2] written, 0 with nothing written as for calib_focal_depth.
int calib_depth_fixed_focal(int N, const double* X, const double* Y, const double* u,
                            const double* v, double focalLength, const double* rotation,
                            double* translation);
