// OpenGL camera matrices from a calibrated camera (calibration.h).
//
// Outputs are 16 doubles in OpenGL's column-major order (element (row i,
// column j) at index 4*j + i), ready for glLoadMatrixd. Units: the focal
// length and the image size in pixels; near, far and the translation in
// marker units.
#pragma once

// Clipping distances of the tracking chain, in marker units.
constexpr double kCameraNear = 10.0;
constexpr double kCameraFar = 300.0;

// Perspective projection for a camera of focal length f whose principal point
// is the centre of a width x height image: the frustum
//   l, r = -+near*width/(2f),  b, t = -+near*height/(2f),
// so a camera point projecting to centred pixels (u, v) lands at normalised
// device coordinates (2u/width, 2v/height).
// f, width, height must be non-zero and near != far: for f = 0 (no successful
// first calibration yet) the frustum is unbounded and the result contains
// non-finite entries, so such a camera must not be drawn with.
void build_projection(double f, double near, double far, int width, int height, double* out);

// Perspective projection for a camera with focal lengths fx, fy and the
// principal point (cx, cy) in pixels of a width x height image in memory
// order (tracking/lens.h: pixel centres at whole numbers, row 0 at the
// bottom) that fills the viewport: a camera point at pixel
// (u, v) = (cx + fx x/w, cy + fy y/w) lands at normalised device
// coordinates (2 (u + 1/2) / width - 1, 2 (v + 1/2) / height - 1), where a
// texture of the image draws that pixel's centre. The frustum is
//   l = -near (cx + 1/2) / fx,  r = near (width - 1/2 - cx) / fx,
//   b = -near (cy + 1/2) / fy,  t = near (height - 1/2 - cy) / fy.
// fx, fy must be non-zero, width, height positive and near != far.
void build_projection_principal(double fx, double fy, double cx, double cy, double near, double far, int width,
                                int height, double* out);

// Modelview diag(1, 1, -1) * [R | T] * diag(1, 1, -1, 1): the calibration's
// viewing axis +z becomes OpenGL's -z, and a model point (X, Y, Z) is placed
// where the calibration's marker point (X, Y, -Z) lies. Rows:
//   r1  r2 -r3  Tx
//   r4  r5 -r6  Ty
//  -r7 -r8  r9 -Tz
//   0   0   0   1
void build_modelview(const double* translation, const double* rotation, double* out);
