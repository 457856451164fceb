/*
 * Applies the rational lens model forward and backward, on normalised points and on pixels. One
 * helper gives the distorted point and its Jacobian; lens_distort uses the point alone, and the
 * Newton iteration in lens_undistort uses both, so the inverse works on the same formula it has to
 * undo. The pixel versions convert to normalised coordinates, call these and convert back, which
 * requires non-zero focal lengths.
 */
#include "tracking/lens.h"

#include <cmath>

namespace {

// The radial factor R and its derivative dR/d(r^2); false where the
// denominator is not positive.
bool radial(const double* k, double r2, double* R, double* dR) {
  const double r4 = r2 * r2, r6 = r4 * r2;
  const double num = 1.0 + k[kLensK1] * r2 + k[kLensK2] * r4 + k[kLensK3] * r6;
  const double den = 1.0 + k[kLensK4] * r2 + k[kLensK5] * r4 + k[kLensK6] * r6;
  // The negated test also refuses a NaN denominator, which den <= 0.0 would let through.
  if (!(den > 0.0)) return false;
  const double dnum = k[kLensK1] + 2.0 * k[kLensK2] * r2 + 3.0 * k[kLensK3] * r4;
  const double dden = k[kLensK4] + 2.0 * k[kLensK5] * r2 + 3.0 * k[kLensK6] * r4;
  *R = num / den;
  *dR = (dnum * den - num * dden) / (den * den);
  return true;
}

// Distorted point and its Jacobian [[a, b], [c, d]] at (x, y).
bool distort_with_jacobian(const double* k, double x, double y, double* xd, double* yd, double* J) {
  const double r2 = x * x + y * y;
  double R, dR;
  if (!radial(k, r2, &R, &dR)) return false;
  const double p1 = k[kLensP1], p2 = k[kLensP2];
  *xd = x * R + 2.0 * p1 * x * y + p2 * (r2 + 2.0 * x * x);
  *yd = y * R + p1 * (r2 + 2.0 * y * y) + 2.0 * p2 * x * y;
  // r^2 changes by 2x along x, so x R contributes R + 2 x^2 dR, and p2 (r^2 + 2 x^2) contributes
  // p2 (2x + 4x) = 6 p2 x. The two off-diagonal entries are equal because the model's cross terms
  // are symmetric.
  J[0] = R + 2.0 * x * x * dR + 2.0 * p1 * y + 6.0 * p2 * x;
  J[1] = 2.0 * x * y * dR + 2.0 * p1 * x + 2.0 * p2 * y;
  J[2] = 2.0 * x * y * dR + 2.0 * p1 * x + 2.0 * p2 * y;
  J[3] = R + 2.0 * y * y * dR + 6.0 * p1 * y + 2.0 * p2 * x;
  return std::isfinite(*xd) && std::isfinite(*yd);
}

}  // namespace

bool lens_has_distortion(const Lens& lens) {
  for (double c : lens.k)
    if (c != 0.0) return true;
  return false;
}

bool lens_distort(const Lens& lens, double x, double y, double* xd, double* yd) {
  double u, v, J[4];
  if (!distort_with_jacobian(lens.k, x, y, &u, &v, J)) return false;
  *xd = u;
  *yd = v;
  return true;
}

bool lens_undistort(const Lens& lens, double xd, double yd, double* x, double* y) {
  if (!std::isfinite(xd) || !std::isfinite(yd)) return false;
  if (!lens_has_distortion(lens)) {
    *x = xd;
    *y = yd;
    return true;
  }
  // Newton's method on F(p) = distort(p) - (xd, yd), halving a step that does
  // not reduce |F| (near the fold a full step can overshoot it).
  double px = xd, py = yd;
  double fx, fy, J[4];
  if (!distort_with_jacobian(lens.k, px, py, &fx, &fy, J)) return false;
  fx -= xd;
  fy -= yd;
  double err = std::fabs(fx) + std::fabs(fy);
  for (int it = 0; it < 60 && err > 1e-15; ++it) {
    const double det = J[0] * J[3] - J[1] * J[2];
    if (!(det != 0.0) || !std::isfinite(det)) return false;
    const double sx = (J[3] * fx - J[1] * fy) / det;
    const double sy = (-J[2] * fx + J[0] * fy) / det;
    double t = 1.0;
    bool moved = false;
    for (int h = 0; h < 30; ++h, t *= 0.5) {
      const double qx = px - t * sx, qy = py - t * sy;
      double gx, gy, K[4];
      // A trial point where the model is undefined counts as a failed step; continue still halves
      // t, since that happens in the loop header.
      if (!distort_with_jacobian(lens.k, qx, qy, &gx, &gy, K)) continue;
      gx -= xd;
      gy -= yd;
      const double e = std::fabs(gx) + std::fabs(gy);
      if (e < err) {
        px = qx;
        py = qy;
        fx = gx;
        fy = gy;
        err = e;
        for (int i = 0; i < 4; ++i) J[i] = K[i];
        moved = true;
        break;
      }
    }
    // No fraction of the step down to 2^-29 reduced the error. Near rounding level that is the
    // normal end, so the tolerance test below decides the outcome, not this exit.
    if (!moved) break;
  }
  if (!(std::fabs(fx) <= kLensUndistortTolerance && std::fabs(fy) <= kLensUndistortTolerance))
    return false;
  if (!(J[0] * J[3] - J[1] * J[2] > 0.0)) return false;
  *x = px;
  *y = py;
  return true;
}

void lens_pixel_to_normalised(const Lens& lens, double u, double v, double* x, double* y) {
  *x = (u - lens.cx) / lens.fx;
  *y = (v - lens.cy) / lens.fy;
}

void lens_normalised_to_pixel(const Lens& lens, double x, double y, double* u, double* v) {
  *u = lens.fx * x + lens.cx;
  *v = lens.fy * y + lens.cy;
}

bool lens_undistort_pixel(const Lens& lens, double u, double v, double* uu, double* vv) {
  double xd, yd, x, y;
  lens_pixel_to_normalised(lens, u, v, &xd, &yd);
  if (!lens_undistort(lens, xd, yd, &x, &y)) return false;
  lens_normalised_to_pixel(lens, x, y, uu, vv);
  return true;
}

bool lens_distort_pixel(const Lens& lens, double u, double v, double* ud, double* vd) {
  double x, y, xd, yd;
  lens_pixel_to_normalised(lens, u, v, &x, &y);
  if (!lens_distort(lens, x, y, &xd, &yd)) return false;
  lens_normalised_to_pixel(lens, xd, yd, ud, vd);
  return true;
}

Lens lens_flip_rows(const Lens& lens) {
  Lens out = lens;
  // With height 480, cy = 200 becomes 279, and a second flip gives 200 again.
  out.cy = lens.height - 1 - lens.cy;
  // The zero case keeps +0.0 from turning into -0.0.
  out.k[kLensP1] = lens.k[kLensP1] == 0.0 ? 0.0 : -lens.k[kLensP1];
  return out;
}

Lens lens_scaled(const Lens& lens, int width, int height) {
  Lens out = lens;
  const double s = static_cast<double>(width) / lens.width;
  const double t = static_cast<double>(height) / lens.height;
  out.fx = s * lens.fx;
  // The half pixel moves the origin to the frame's edge before scaling. Going from width 640 to
  // 320, the centre 319.5 becomes 0.5 * 320 - 0.5 = 159.5, the centre of the smaller frame.
  out.cx = s * (lens.cx + 0.5) - 0.5;
  out.fy = t * lens.fy;
  out.cy = t * (lens.cy + 0.5) - 0.5;
  out.width = width;
  out.height = height;
  return out;
}
