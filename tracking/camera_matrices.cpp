/*
 * Builds OpenGL projection and modelview matrices from calibration values. Both projections reduce
 * the camera to near-plane edges and share one frustum routine; nothing is checked or stored.
 */
#include "tracking/camera_matrices.h"

namespace {

// The perspective frustum with the near plane's edges l, r, b, t (column-major,
// as glFrustum makes it).
void frustum(double l, double r, double b, double t, double near, double far, double* out) {
  for (int i = 0; i < 16; ++i) out[i] = 0.0;
  out[0] = 2.0 * near / (r - l);
  out[5] = 2.0 * near / (t - b);
  out[8] = (r + l) / (r - l);
  out[9] = (t + b) / (t - b);
  // Depth -near maps to -1 and -far to 1.
  out[10] = -(far + near) / (far - near);
  out[11] = -1.0;
  out[14] = -2.0 * far * near / (far - near);
}

}  // namespace

void build_projection(double f, double near, double far, int width, int height, double* out) {
  // With f = 800, width = 640 and near = 10 the edges are -4 and 4.
  const double l = -near * width / (2.0 * f);
  const double r = near * width / (2.0 * f);
  const double b = -near * height / (2.0 * f);
  const double t = near * height / (2.0 * f);
  frustum(l, r, b, t, near, far, out);
}

void build_projection_principal(double fx, double fy, double cx, double cy, double near, double far, int width,
                                int height, double* out) {
  // The half pixel reaches the image's outer edge from a pixel centre; cx = 319.5 in that example
  // gives -4 again.
  const double l = -near * (cx + 0.5) / fx;
  const double r = near * (width - 0.5 - cx) / fx;
  const double b = -near * (cy + 0.5) / fy;
  const double t = near * (height - 0.5 - cy) / fy;
  frustum(l, r, b, t, near, far, out);
}

void build_modelview(const double* translation, const double* rotation, double* out) {
  const double* r = rotation;
  const double* T = translation;
  out[0] = r[0];
  out[1] = r[3];
  out[2] = -r[6];
  out[3] = 0.0;
  out[4] = r[1];
  out[5] = r[4];
  out[6] = -r[7];
  out[7] = 0.0;
  // The third column is negated once, but r[8] is negated twice and keeps its sign.
  out[8] = -r[2];
  out[9] = -r[5];
  out[10] = r[8];
  out[11] = 0.0;
  out[12] = T[0];
  out[13] = T[1];
  out[14] = -T[2];
  out[15] = 1.0;
}
