/*
 * Recovers a camera's focal lengths, principal point and distortion from several views of a flat
 * eight-corner marker, and can also fit a single view's pose under a lens already known. A
 * calibration first goes through check, which drops unusable views, computes one homography per
 * view and refuses sets that are too few, too head-on or too bunched together. The homographies
 * give closed-form focal lengths and poses, from which solve runs Levenberg-Marquardt in stages
 * over a State holding the shared intrinsics, one pose per view and one side position per sample.
 * Views that fit badly are dropped once and the rest solved again before the result is judged and
 * written. The lists in State and Start run parallel to a list of view indices, so whatever
 * filters one must filter the others in step.
 */
#include "tracking/lens_calibration.h"

#include <Eigen/Dense>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "common/marker_geometry.h"
#include "tracking/homography.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kIntrinsics = 9;  // fx fy cx cy k1 k2 p1 p2 k3
constexpr int kPoseParams = 6;  // rotation update w, translation t
// Layout of a Jacobian row: entries 0 to 8 are the intrinsics in the order above, 9 to 11 the
// rotation update, 12 to 14 the translation.
constexpr int kJac = kIntrinsics + kPoseParams;
// This limits one Levenberg-Marquardt run. solve makes two or three runs, and lens_calibrate may
// call solve twice.
constexpr int kMaxIterations = 100;
constexpr int kCoverageCols = kCalibrationCoverageCols, kCoverageRows = kCalibrationCoverageRows;
// Newton steps that move a sample's tau to the nearest point of its side.
constexpr int kFootSteps = 3;
// The corners' weight in a view with at least kSamplesForCornerWeight side
// samples.
constexpr double kCornerWeight = 0.2;
constexpr int kSamplesForCornerWeight = 32;

using Mat9 = Eigen::Matrix<double, kIntrinsics, kIntrinsics>;
using Mat96 = Eigen::Matrix<double, kIntrinsics, kPoseParams>;
using Mat6 = Eigen::Matrix<double, kPoseParams, kPoseParams>;
using Vec9 = Eigen::Matrix<double, kIntrinsics, 1>;
using Vec6 = Eigen::Matrix<double, kPoseParams, 1>;

// Takes marker point (X, Y, 0) to the camera point R (X, Y, 0) + t. The third column of R is
// therefore the marker plane's normal in camera coordinates, which check uses to measure tilt.
struct Pose {
  double R[9];  // row-major
  double t[3];
};

// Both values are passed as doubles, so fmt may hold up to two floating-point conversions; counts
// are printed with %.0f. A second value that fmt does not use is ignored, and text beyond 255
// characters is cut off.
std::string format(const char* fmt, double a, double b = 0) {
  char text[256];
  std::snprintf(text, sizeof text, fmt, a, b);
  return text;
}

// Sides 0 to 3 join marker points 0 to 3 in a ring and sides 4 to 7 join points 4 to 7. The
// remainder closes each ring: side 3 runs from point 3 to 0, side 7 from point 7 to 4. The side
// must lie in 0 to 7 for the indices to stay in range, which viewFinite checks.
void sideEnds(int side, double* ax, double* ay, double* bx, double* by) {
  const int q = side / 4 * 4, k = side % 4;
  const int a = q + k, b = q + (k + 1) % 4;
  *ax = marker::kPointX[a];
  *ay = marker::kPointY[a];
  *bx = marker::kPointX[b];
  *by = marker::kPointY[b];
}

// With k3 false the sixth-order term is forced to zero and the lens reports 4 coefficients. The
// solver passes true throughout, which is harmless while p[8] is still 0, and the flag matters for
// the lens finally reported.
Lens lensFromParams(const double* p, int width, int height, bool k3) {
  Lens lens;
  lens.fx = p[0];
  lens.fy = p[1];
  lens.cx = p[2];
  lens.cy = p[3];
  lens.k[kLensK1] = p[4];
  lens.k[kLensK2] = p[5];
  lens.k[kLensP1] = p[6];
  lens.k[kLensP2] = p[7];
  lens.k[kLensK3] = k3 ? p[8] : 0.0;
  lens.coefficients = k3 ? 5 : 4;
  lens.width = width;
  lens.height = height;
  return lens;
}

// Inverse of lensFromParams. The rational coefficients k4 to k6 have no slot in p and would be
// lost, so lens_fit_view_pose refuses lenses that have them.
void paramsFromLens(const Lens& lens, double* p) {
  p[0] = lens.fx;
  p[1] = lens.fy;
  p[2] = lens.cx;
  p[3] = lens.cy;
  p[4] = lens.k[kLensK1];
  p[5] = lens.k[kLensK2];
  p[6] = lens.k[kLensP1];
  p[7] = lens.k[kLensP2];
  p[8] = lens.k[kLensK3];
}

// R <- exp([w]x) R (Rodrigues).
void rotateBy(const double* w, double* R) {
  const double theta = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
  double E[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // A zero update has no axis and would divide by zero, so E stays the identity.
  if (theta > 0) {
    const double kx = w[0] / theta, ky = w[1] / theta, kz = w[2] / theta;
    // c is 1 - cos(theta), not the cosine, so that E = I + sin(theta) K + (1 - cos(theta)) K^2
    // below.
    const double s = std::sin(theta), c = 1 - std::cos(theta);
    const double K[9] = {0, -kz, ky, kz, 0, -kx, -ky, kx, 0};
    double K2[9];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) K2[3 * i + j] = K[3 * i] * K[j] + K[3 * i + 1] * K[3 + j] + K[3 * i + 2] * K[6 + j];
    for (int i = 0; i < 9; ++i) E[i] += s * K[i] + c * K2[i];
  }
  // The product goes to a separate buffer because each output row still reads all three rows of
  // the old R.
  double out[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[3 * i + j] = E[3 * i] * R[j] + E[3 * i + 1] * R[3 + j] + E[3 * i + 2] * R[6 + j];
  std::copy(out, out + 9, R);
}

// The projection of marker point (X, Y) and, when ju/jv are given, its
// derivatives with respect to the nine intrinsics and the six pose
// parameters, and (dM, when given) with respect to the marker point along
// the direction (mx, my). The lens's own function gives the distortion; its
// derivatives are taken numerically (exact for the coefficients, in which
// the model is linear).
bool project(const Lens& lens, const Pose& pose, double X, double Y, double* u, double* v, double* ju = nullptr,
             double* jv = nullptr, double mx = 0, double my = 0, double* du = nullptr, double* dv = nullptr) {
  const double* R = pose.R;
  // The marker lies in the plane Z = 0, so the third column of R drops out. The rotated point a is
  // kept apart from the translated point P because the rotation derivatives below need it alone.
  const double a[3] = {R[0] * X + R[1] * Y, R[3] * X + R[4] * Y, R[6] * X + R[7] * Y};
  const double P[3] = {a[0] + pose.t[0], a[1] + pose.t[1], a[2] + pose.t[2]};
  // Points at or behind the camera have no image. Written as a negation, the test also rejects a
  // NaN depth.
  if (!(P[2] > 1e-9)) return false;
  const double x = P[0] / P[2], y = P[1] / P[2];
  double xd, yd;
  if (!lens_distort(lens, x, y, &xd, &yd)) return false;
  *u = lens.fx * xd + lens.cx;
  *v = lens.fy * yd + lens.cy;
  if (!std::isfinite(*u) || !std::isfinite(*v)) return false;
  if (!ju) return true;

  // d(xd, yd)/d(x, y), central differences.
  const double h = 1e-7;
  // Row-major: J[0] = dxd/dx, J[1] = dxd/dy, J[2] = dyd/dx, J[3] = dyd/dy.
  double J[4];
  {
    double a1, b1, a2, b2;
    if (!lens_distort(lens, x + h, y, &a1, &b1) || !lens_distort(lens, x - h, y, &a2, &b2)) return false;
    J[0] = (a1 - a2) / (2 * h);
    J[2] = (b1 - b2) / (2 * h);
    if (!lens_distort(lens, x, y + h, &a1, &b1) || !lens_distort(lens, x, y - h, &a2, &b2)) return false;
    J[1] = (a1 - a2) / (2 * h);
    J[3] = (b1 - b2) / (2 * h);
  }
  // Intrinsics.
  ju[0] = xd;
  ju[1] = 0;
  ju[2] = 1;
  ju[3] = 0;
  jv[0] = 0;
  jv[1] = yd;
  jv[2] = 0;
  jv[3] = 1;
  // Maps parameter slots 4 to 8 to their places in Lens::k. The columns are filled for all five
  // coefficients, solved or not; levenbergMarquardt holds the fixed ones still.
  static const int kCoef[5] = {kLensK1, kLensK2, kLensP1, kLensP2, kLensK3};
  for (int c = 0; c < 5; ++c) {
    Lens moved = lens;
    // As the model is linear in these coefficients, a step as large as 1e-3 adds no truncation
    // error and keeps rounding small.
    moved.k[kCoef[c]] += 1e-3;
    double xe, ye;
    if (!lens_distort(moved, x, y, &xe, &ye)) return false;
    ju[4 + c] = lens.fx * (xe - xd) / 1e-3;
    jv[4 + c] = lens.fy * (ye - yd) / 1e-3;
  }
  // Pixel with respect to the camera point: d(u, v)/d(x, y) d(x, y)/dP.
  const double iz = 1.0 / P[2];
  // Quotient rule for x = Px/Pz and y = Py/Pz: the depth entry is -x/Pz, respectively -y/Pz.
  const double dxdP[3] = {iz, 0, -x * iz}, dydP[3] = {0, iz, -y * iz};
  double dudP[3], dvdP[3];
  for (int i = 0; i < 3; ++i) {
    dudP[i] = lens.fx * (J[0] * dxdP[i] + J[1] * dydP[i]);
    dvdP[i] = lens.fy * (J[2] * dxdP[i] + J[3] * dydP[i]);
  }
  // dP/dw_i = e_i x a; dP/dt = I.
  const double cross[3][3] = {{0, -a[2], a[1]}, {a[2], 0, -a[0]}, {-a[1], a[0], 0}};  // columns: e_i x a
  // The rotation update multiplies R from the left, as rotateBy applies it, so it turns a about
  // the camera's axes and leaves t alone. That is why the cross products use a and not P; changing
  // one side of this convention without the other would make the steps wrong.
  for (int i = 0; i < 3; ++i) {
    ju[9 + i] = dudP[0] * cross[i][0] + dudP[1] * cross[i][1] + dudP[2] * cross[i][2];
    jv[9 + i] = dvdP[0] * cross[i][0] + dvdP[1] * cross[i][1] + dvdP[2] * cross[i][2];
    ju[12 + i] = dudP[i];
    jv[12 + i] = dvdP[i];
  }
  // The tangent is reached only when ju was given, because the value-only path has already
  // returned. Callers that want du and dv must pass ju and jv too.
  if (du) {
    // The direction is rotated but not translated. Callers pass the whole side vector, so du and
    // dv are pixels per unit of tau, not per marker unit.
    const double m[3] = {R[0] * mx + R[1] * my, R[3] * mx + R[4] * my, R[6] * mx + R[7] * my};
    *du = dudP[0] * m[0] + dudP[1] * m[1] + dudP[2] * m[2];
    *dv = dvdP[0] * m[0] + dvdP[1] * m[1] + dvdP[2] * m[2];
  }
  return true;
}

// A sample's nearest point on its side: Newton steps on tau.
bool footPoint(const Lens& lens, const Pose& pose, int side, double sx, double sy, double* tau) {
  double ax, ay, bx, by;
  sideEnds(side, &ax, &ay, &bx, &by);
  // tau is 0 at the side's first corner and 1 at its second. The caller's value is the starting
  // guess and is replaced only on success.
  double t = *tau;
  for (int it = 0; it < kFootSteps; ++it) {
    double u, v, ju[kJac], jv[kJac], du, dv;
    if (!project(lens, pose, ax + t * (bx - ax), ay + t * (by - ay), &u, &v, ju, jv, bx - ax, by - ay, &du, &dv))
      return false;
    const double dd = du * du + dv * dv;
    if (!(dd > 0)) return false;
    // Projects the remaining offset onto the image tangent. With a tangent of (100, 0) pixels per
    // unit of tau and a sample 5 pixels further along, the step is 500 / 10000 = 0.05.
    t += ((sx - u) * du + (sy - v) * dv) / dd;
    // Lets the foot run up to half a side beyond either corner but no further, so one bad step
    // cannot carry it far off the marker.
    t = std::clamp(t, -0.5, 1.5);
  }
  *tau = t;
  return true;
}

// The input of one solve. Views are borrowed from the caller, and place k in `use` is also place k
// in State::poses and State::tau.
struct Problem {
  const CalibrationView* views;
  std::vector<int> use;  // indices of the views solved
  int width, height;
  // Entries left false are pinned at their current values by levenbergMarquardt, which is how
  // solve stages the fit and lens_fit_view_pose freezes the lens.
  bool free[kIntrinsics];  // which intrinsics are solved
};

// Everything a step changes, in one copyable value: the optimiser moves a copy and keeps it only
// when the cost falls.
struct State {
  double p[kIntrinsics];
  std::vector<Pose> poses;
  std::vector<std::vector<double>> tau;  // per view, per sample
};

// The residuals of one view, with their Jacobian rows when wanted; calls
// sink(r, ju) for every residual (ju: kJac entries, or null).
template <typename Sink>
bool viewResiduals(const Lens& lens, const Pose& pose, const CalibrationView& view, const std::vector<double>& tau,
                   bool jacobian, Sink&& sink) {
  // The sink's second argument tells the residuals apart: 0 for a weighted corner coordinate, 1
  // for a sample's distance to its side. A false return may come after some residuals were already
  // delivered, so the caller must discard its sums.
  double ju[kJac], jv[kJac];
  // Corners found as crossings of straight lines fitted to sides that the
  // lens bends are off by a fraction of a pixel; where the sides' samples
  // are there, they carry the fit.
  const double weight = view.samples >= kSamplesForCornerWeight ? kCornerWeight : 1.0;
  for (int i = 0; i < 8; ++i) {
    double u, v;
    if (!project(lens, pose, marker::kPointX[i], marker::kPointY[i], &u, &v, jacobian ? ju : nullptr,
                 jacobian ? jv : nullptr))
      return false;
    // The Jacobian rows must carry the same weight as the residuals, or the gradient would not
    // belong to the cost. A weight of 0.2 scales a corner's share of the squared sum by 0.04.
    if (jacobian && weight != 1.0) {
      for (int k = 0; k < kJac; ++k) {
        ju[k] *= weight;
        jv[k] *= weight;
      }
    }
    sink(weight * (u - view.x[i]), 0, jacobian ? ju : nullptr);
    sink(weight * (v - view.y[i]), 0, jacobian ? jv : nullptr);
  }
  for (int s = 0; s < view.samples; ++s) {
    double ax, ay, bx, by;
    sideEnds(view.side[s], &ax, &ay, &bx, &by);
    const double t = tau[s];
    double u, v, du, dv;
    // The Jacobian buffers are passed even when no Jacobian is wanted, because project computes
    // the tangent du, dv only on that path.
    if (!project(lens, pose, ax + t * (bx - ax), ay + t * (by - ay), &u, &v, ju, jv, bx - ax, by - ay, &du, &dv))
      return false;
    const double norm = std::hypot(du, dv);
    if (!(norm > 0)) return false;
    // Unit normal to the side's image at the foot point. For a tangent (3, 4) it is (-0.8, 0.6),
    // so an offset along the side such as (3, 4) gives -2.4 + 2.4 = 0 and only the distance across
    // the side counts.
    const double nx = -dv / norm, ny = du / norm;
    const double r = nx * (u - view.sx[s]) + ny * (v - view.sy[s]);
    if (jacobian) {
      double j[kJac];
      // tau needs no column of its own: moving the foot along the tangent does not change the
      // distance across it to first order.
      for (int k = 0; k < kJac; ++k) j[k] = nx * ju[k] + ny * jv[k];
      sink(r, 1, j);
    } else {
      sink(r, 1, nullptr);
    }
  }
  return true;
}

// Updates tau in place, starting from the previous feet, so few Newton steps suffice. The feet
// depend on lens and poses and must be refreshed after either changes.
bool refreshFeet(const Problem& pr, const Lens& lens, State* st) {
  for (std::size_t k = 0; k < pr.use.size(); ++k) {
    const CalibrationView& view = pr.views[pr.use[k]];
    for (int s = 0; s < view.samples; ++s) {
      if (!footPoint(lens, st->poses[k], view.side[s], view.sx[s], view.sy[s], &st->tau[k][s])) return false;
    }
  }
  return true;
}

// Sum of squared residuals (corners and samples); +inf when a point cannot
// be projected.
double cost(const Problem& pr, State* st) {
  // Besides summing, this moves st's feet to match its parameters. buildNormal relies on that: it
  // reads tau as the last cost call left it.
  const Lens lens = lensFromParams(st->p, pr.width, pr.height, true);
  if (!refreshFeet(pr, lens, st)) return HUGE_VAL;
  double sum = 0;
  for (std::size_t k = 0; k < pr.use.size(); ++k) {
    if (!viewResiduals(lens, st->poses[k], pr.views[pr.use[k]], st->tau[k], false,
                       [&](double r, int, const double*) { sum += r * r; }))
      return HUGE_VAL;
  }
  return std::isfinite(sum) ? sum : HUGE_VAL;
}

// The normal equations J^T J and J^T r in blocks: U for the intrinsics, V[k] for the pose of view
// k, W[k] for their coupling, gi and gp[k] for the gradients. Two poses never share a residual, so
// there are no blocks between views, and this is what makes the elimination cheap.
struct Normal {
  Mat9 U;
  std::vector<Mat96> W;
  std::vector<Mat6> V;
  Vec9 gi;
  std::vector<Vec6> gp;
};

bool buildNormal(const Problem& pr, const State& st, Normal* n) {
  const Lens lens = lensFromParams(st.p, pr.width, pr.height, true);
  const std::size_t views = pr.use.size();
  n->U.setZero();
  n->gi.setZero();
  n->W.assign(views, Mat96::Zero());
  n->V.assign(views, Mat6::Zero());
  n->gp.assign(views, Vec6::Zero());
  for (std::size_t k = 0; k < views; ++k) {
    Mat96& W = n->W[k];
    Mat6& V = n->V[k];
    Vec6& gp = n->gp[k];
    const bool ok = viewResiduals(lens, st.poses[k], pr.views[pr.use[k]], st.tau[k], true,
                                  [&](double r, int, const double* j) {
                                    // Splits the row at kIntrinsics: the first nine entries feed U
                                    // and gi, the last six V and gp, and their product W.
                                    const Eigen::Map<const Vec9> ji(j);
                                    const Eigen::Map<const Vec6> jp(j + kIntrinsics);
                                    n->U.noalias() += ji * ji.transpose();
                                    W.noalias() += ji * jp.transpose();
                                    V.noalias() += jp * jp.transpose();
                                    n->gi += ji * r;
                                    gp += jp * r;
                                  });
    if (!ok) return false;
  }
  return true;
}

// Levenberg-Marquardt; the pose blocks are eliminated (Schur complement) so
// that each step solves a 9 x 9 system.
bool levenbergMarquardt(const Problem& pr, State* st, int* iterations) {
  double current = cost(pr, st);
  if (!std::isfinite(current)) return false;
  Normal n;
  double lambda = 1e-3;
  int it = 0;
  // The equations depend only on the accepted state. After a rejected step only lambda changes, so
  // they are reused.
  bool rebuild = true;
  for (; it < kMaxIterations; ++it) {
    if (rebuild && !buildNormal(pr, *st, &n)) return false;
    rebuild = false;
    const std::size_t views = pr.use.size();
    Mat9 S = n.U;
    // Damping scales with each diagonal entry, so pixel-sized and dimensionless parameters are
    // treated alike. The 1e-9 floor keeps some damping where a parameter has no influence.
    for (int i = 0; i < kIntrinsics; ++i) S(i, i) += lambda * std::max(n.U(i, i), 1e-9);
    Vec9 b = -n.gi;
    std::vector<Mat6> Vinv(views);
    for (std::size_t k = 0; k < views; ++k) {
      Mat6 V = n.V[k];
      for (int i = 0; i < kPoseParams; ++i) V(i, i) += lambda * std::max(n.V[k](i, i), 1e-9);
      Vinv[k] = V.ldlt().solve(Mat6::Identity());
      // Eliminating pose k subtracts W V^-1 W^T from the intrinsic block and adds W V^-1 gp to the
      // right-hand side. Six views have 9 + 36 = 45 unknowns, yet the system solved stays 9 x 9.
      S.noalias() -= n.W[k] * Vinv[k] * n.W[k].transpose();
      b.noalias() += n.W[k] * (Vinv[k] * n.gp[k]);
    }
    // Pinning replaces row and column by those of the identity with a zero right-hand side, so the
    // step for that parameter is exactly 0. It has to follow the elimination, which would
    // otherwise write into these entries again.
    for (int i = 0; i < kIntrinsics; ++i) {
      if (pr.free[i]) continue;
      S.row(i).setZero();
      S.col(i).setZero();
      S(i, i) = 1;
      b(i) = 0;
    }
    const Vec9 di = S.ldlt().solve(b);
    if (!di.allFinite()) return false;
    State next = *st;
    for (int i = 0; i < kIntrinsics; ++i) next.p[i] += di(i);
    for (std::size_t k = 0; k < views; ++k) {
      // Back-substitution: with the intrinsic step known, each pose step follows from its own
      // view's blocks.
      const Vec6 dp = -Vinv[k] * (n.gp[k] + n.W[k].transpose() * di);
      if (!dp.allFinite()) return false;
      const double w[3] = {dp(0), dp(1), dp(2)};
      // The rotation is updated by multiplication, which keeps R a rotation; adding the step to
      // its entries would not.
      rotateBy(w, next.poses[k].R);
      for (int i = 0; i < 3; ++i) next.poses[k].t[i] += dp(3 + i);
    }
    const double candidate = cost(pr, &next);
    // A step that puts a point behind the camera or breaks the lens model costs infinity and is
    // rejected here like any other bad step.
    if (candidate < current) {
      const double gain = (current - candidate) / current;
      *st = std::move(next);
      current = candidate;
      lambda = std::max(lambda * 0.3, 1e-12);
      rebuild = true;
      if (gain < 1e-10) break;
    } else {
      lambda *= 5;
      // Growing fivefold from 1e-3, lambda passes 1e10 after 19 rejections in a row; by then the
      // steps are too small to help.
      if (lambda > 1e10) break;
    }
  }
  *iterations += it;
  // Stalling or using up the iterations still counts as success, since st holds the best state
  // found. False means the start could not be projected or a step was not finite.
  return true;
}

// Homography of a view's corners in coordinates centred on (c0x, c0y),
// scaled to unit norm.
bool viewHomography(const CalibrationView& view, double c0x, double c0y, double* H) {
  double u[8], v[8];
  for (int i = 0; i < 8; ++i) {
    u[i] = view.x[i] - c0x;
    v[i] = view.y[i] - c0y;
  }
  if (!compute_homography(8, H, marker::kPointX, marker::kPointY, u, v)) return false;
  double norm = 0;
  // A homography is defined up to scale, so unit length loses nothing. The sign remains open and
  // is settled in poseFromHomography.
  for (int i = 0; i < 9; ++i) norm += H[i] * H[i];
  norm = std::sqrt(norm);
  if (!(norm > 0)) return false;
  for (int i = 0; i < 9; ++i) H[i] /= norm;
  return true;
}

// 1/fx^2 and 1/fy^2 from the homographies (principal point at the centre,
// no skew); false when the equations give no positive pair.
bool focalFromHomographies(const std::vector<std::array<double, 9>>& Hs, double* fx, double* fy) {
  const int n = static_cast<int>(Hs.size());
  if (n == 0) return false;
  Eigen::MatrixXd A(2 * n, 2);
  Eigen::VectorXd r(2 * n);
  for (int k = 0; k < n; ++k) {
    const double* H = Hs[k].data();
    const double h1[3] = {H[0], H[3], H[6]}, h2[3] = {H[1], H[4], H[7]};
    // The first two columns of H, divided by the focal lengths, are perpendicular and equally
    // long. With a = 1/fx^2 and b = 1/fy^2 that gives two equations linear in a and b, with the
    // third components moved to the right-hand side.
    double e[2][3] = {{h1[0] * h2[0], h1[1] * h2[1], -h1[2] * h2[2]},
                      {h1[0] * h1[0] - h2[0] * h2[0], h1[1] * h1[1] - h2[1] * h2[1],
                       -(h1[2] * h1[2] - h2[2] * h2[2])}};
    for (int j = 0; j < 2; ++j) {
      // Each equation is scaled to unit length so that no view dominates by its size. An equation
      // that vanishes becomes a row of zeros.
      const double norm = std::sqrt(e[j][0] * e[j][0] + e[j][1] * e[j][1] + e[j][2] * e[j][2]);
      const double s = norm > 0 ? 1.0 / norm : 0.0;
      A(2 * k + j, 0) = e[j][0] * s;
      A(2 * k + j, 1) = e[j][1] * s;
      r(2 * k + j) = e[j][2] * s;
    }
  }
  // A head-on view with columns (1, 0, 0) and (0, 1, 0) yields only 0 = 0 and a - b = 0, which
  // fixes no scale. If all views are like that, both this solution and the square-pixel one below
  // come out non-positive or empty and the function returns false.
  const Eigen::Vector2d ab = A.colPivHouseholderQr().solve(r);
  if (ab.allFinite() && ab(0) > 0 && ab(1) > 0) {
    *fx = 1.0 / std::sqrt(ab(0));
    *fy = 1.0 / std::sqrt(ab(1));
    return true;
  }
  // Square pixels: one unknown.
  const Eigen::VectorXd c = A.col(0) + A.col(1);
  const double cc = c.squaredNorm();
  if (!(cc > 0)) return false;
  // Least squares in one unknown, a = (c . r) / (c . c), with a = b assumed.
  const double a = c.dot(r) / cc;
  if (!(a > 0) || !std::isfinite(a)) return false;
  *fx = *fy = 1.0 / std::sqrt(a);
  return true;
}

// The pose from a homography in centred coordinates and the focal lengths.
bool poseFromHomography(const double* H, double fx, double fy, Pose* pose) {
  Eigen::Vector3d h1(H[0] / fx, H[3] / fy, H[6]), h2(H[1] / fx, H[4] / fy, H[7]), h3(H[2] / fx, H[5] / fy, H[8]);
  const double s = h1.norm() + h2.norm();
  if (!(s > 0)) return false;
  // Scales the two columns so that their mean length is 1, as columns of a rotation must have.
  double lambda = 2.0 / s;
  // Settles the homography's sign by requiring the marker to be in front of the camera, t_z > 0.
  if (h3(2) * lambda < 0) lambda = -lambda;
  const Eigen::Vector3d r1 = lambda * h1, r2 = lambda * h2, t = lambda * h3;
  Eigen::Matrix3d Q;
  Q.col(0) = r1;
  Q.col(1) = r2;
  Q.col(2) = r1.cross(r2);
  // With noise r1 and r2 are not quite orthonormal; U V^T is the rotation closest to Q in the
  // least-squares sense.
  Eigen::JacobiSVD<Eigen::Matrix3d> svd(Q, Eigen::ComputeFullU | Eigen::ComputeFullV);
  Eigen::Matrix3d R = svd.matrixU() * svd.matrixV().transpose();
  if (R.determinant() < 0) return false;
  if (!R.allFinite() || !t.allFinite() || !(t(2) > 0)) return false;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) pose->R[3 * i + j] = R(i, j);
    pose->t[i] = t(i);
  }
  return true;
}

// Tests the first four corners only, which form the outer rectangle. The point is inside when it
// lies on the same side of all four edges, so either winding works, and a point on an edge line
// does not decide the matter. The quadrilateral must be convex.
bool insideQuad(const CalibrationView& v, double px, double py) {
  int sign = 0;
  for (int k = 0; k < 4; ++k) {
    const int a = k, b = (k + 1) % 4;
    const double c = (v.x[b] - v.x[a]) * (py - v.y[a]) - (v.y[b] - v.y[a]) * (px - v.x[a]);
    const int s = c > 0 ? 1 : c < 0 ? -1 : 0;
    if (s == 0) continue;
    if (sign == 0) sign = s;
    else if (s != sign) return false;
  }
  return true;
}

// Guards the indexing that follows: samples must fit the view's arrays, and a side above 7 would
// take sideEnds past the marker's points.
bool viewFinite(const CalibrationView& v) {
  for (int i = 0; i < 8; ++i)
    if (!std::isfinite(v.x[i]) || !std::isfinite(v.y[i])) return false;
  if (v.samples < 0 || v.samples > kCalibrationMaxSamples) return false;
  for (int s = 0; s < v.samples; ++s)
    if (!std::isfinite(v.sx[s]) || !std::isfinite(v.sy[s]) || v.side[s] > 7) return false;
  return true;
}

// Which cells of the coverage grid have their centre inside at least one of
// the views' outer rectangles (cells row by row, 1 each; may be null); the
// count of those.
int coveredCells(const CalibrationView* views, const std::vector<int>& use, int width, int height,
                 unsigned char* cells) {
  int covered = 0;
  for (int r = 0; r < kCoverageRows; ++r)
    for (int c = 0; c < kCoverageCols; ++c) {
      // Pixel centres are whole numbers, so the frame spans -0.5 to width - 0.5; the final -0.5
      // shifts the cell centre to that convention.
      const double px = (c + 0.5) * width / kCoverageCols - 0.5, py = (r + 0.5) * height / kCoverageRows - 0.5;
      bool in = false;
      for (int i : use)
        if (insideQuad(views[i], px, py)) {
          in = true;
          break;
        }
      covered += in ? 1 : 0;
      // Each cell is written, so an empty view list gives a grid of zeros.
      if (cells) cells[r * kCoverageCols + c] = in ? 1 : 0;
    }
  return covered;
}

// The share of the coverage grid's cells whose centre lies inside at least
// one of the views' outer rectangles.
double coverageOf(const CalibrationView* views, const std::vector<int>& use, int width, int height) {
  return static_cast<double>(coveredCells(views, use, width, height, nullptr)) / (kCoverageRows * kCoverageCols);
}

// H[k] belongs to the k-th entry of the filtered `use` list. fx and fy mean something only when
// focal is true.
struct Start {
  std::vector<std::array<double, 9>> H;
  double fx = 0, fy = 0;
  bool focal = false;
};

// Homographies and the closed-form focal lengths; views whose homography
// fails are left out of `use`.
Start closedForm(const CalibrationView* views, std::vector<int>* use, int width, int height) {
  Start s;
  // The optical axis is taken to pass through the middle of the pixel grid, (width - 1) / 2: 319.5
  // for a width of 640.
  const double c0x = (width - 1) / 2.0, c0y = (height - 1) / 2.0;
  std::vector<int> kept;
  for (int i : *use) {
    std::array<double, 9> H;
    if (!viewHomography(views[i], c0x, c0y, H.data())) continue;
    s.H.push_back(H);
    kept.push_back(i);
  }
  *use = kept;
  s.focal = focalFromHomographies(s.H, &s.fx, &s.fy);
  return s;
}

// Tests run from the basic to the specific, so the reason given is the first thing the user has to
// put right. On success start and use are filled, and lens_calibrate continues from them without
// repeating the work.
int check(const CalibrationView* views, int count, int width, int height, std::string* reason, Start* start,
          std::vector<int>* use) {
  auto fail = [&](int status, const std::string& why) {
    if (reason) *reason = why;
    return status;
  };
  if ((!views && count > 0) || count < 0 || width < 2 || height < 2)
    return fail(kLensBadArgument, "no frame to calibrate for");
  use->clear();
  for (int i = 0; i < count; ++i)
    if (viewFinite(views[i])) use->push_back(i);
  const int minViews = kCalibrationMinViews;
  auto tooFew = [&](int n) {
    return fail(kLensTooFewViews,
                format("only %.0f views of the marker; at least %.0f are needed, from varied angles and places in "
                       "the frame",
                       n, minViews));
  };
  if (static_cast<int>(use->size()) < minViews) return tooFew(static_cast<int>(use->size()));
  *start = closedForm(views, use, width, height);
  // Counted a second time because closedForm may have removed views whose homography failed.
  if (static_cast<int>(use->size()) < minViews) return tooFew(static_cast<int>(use->size()));

  // Tilts with the closed-form focal length when it is plausible, else a
  // typical webcam's (the frame's width).
  double fx = width, fy = width;
  // For a 640-pixel-wide frame this accepts 192 to 3200 pixels, exclusive, in both directions. The
  // value serves only to estimate tilts here; solve starts from the closed form itself.
  if (start->focal && start->fx > 0.3 * width && start->fx < 5 * width && start->fy > 0.3 * width &&
      start->fy < 5 * width) {
    fx = start->fx;
    fy = start->fy;
  }
  std::vector<std::array<double, 3>> normals;
  for (const auto& H : start->H) {
    Pose p;
    if (!poseFromHomography(H.data(), fx, fy, &p)) continue;
    // R[8] is the cosine between the marker's normal and the optical axis: 1 is head-on, 0.866 is
    // 30 degrees. The cap at 1 stops a rounding excess from turning acos into NaN.
    const double tilt = std::acos(std::min(1.0, std::fabs(p.R[8]))) * 180 / kPi;
    if (tilt >= kCalibrationMinTilt) normals.push_back({p.R[2], p.R[5], p.R[8]});
  }
  // Two tilted views whose planes are not parallel (in the camera's frame).
  bool spread = false;
  const double cosSpread = std::cos(kCalibrationMinTiltSpread * kPi / 180);
  for (std::size_t i = 0; i < normals.size() && !spread; ++i)
    for (std::size_t j = i + 1; j < normals.size() && !spread; ++j) {
      const double c =
          normals[i][0] * normals[j][0] + normals[i][1] * normals[j][1] + normals[i][2] * normals[j][2];
      // A smaller cosine means a larger angle, so one pair of normals further apart than the
      // minimum spread is enough. Views all tilted the same way fail, however strong the tilt.
      spread = c < cosSpread;
    }
  if (!spread)
    return fail(kLensHeadOn,
                format("the views face the marker nearly head-on; tilt the marker (or the camera) by 20 to 45 "
                       "degrees, one way and another, in several views (%.0f views tilted by %.0f degrees or more)",
                       static_cast<double>(normals.size()), kCalibrationMinTilt));

  const double coverage = coverageOf(views, *use, width, height);
  if (coverage < kCalibrationMinCoverage)
    return fail(kLensOneSpot, format("the views cover only %.0f%% of the frame (%.0f%% is needed); show the marker "
                                     "near the frame's corners and edges as well as in its middle",
                                     static_cast<double>(calibration_percent(coverage)),
                                     static_cast<double>(calibration_percent(kCalibrationMinCoverage))));
  if (!start->focal)
    return fail(kLensNoFit, "the views do not determine the focal length; tilt the marker more, in several "
                            "directions");
  return kLensCalibrated;
}

// Root mean square of the corner distances in pixels, without the fit's corner weight. If all
// eight corners are off by (3, 4), the result is 5. A corner that cannot be projected makes it
// infinite.
double cornerRms(const Lens& lens, const Pose& pose, const CalibrationView& v) {
  double sum = 0;
  for (int i = 0; i < 8; ++i) {
    double u, v2;
    if (!project(lens, pose, marker::kPointX[i], marker::kPointY[i], &u, &v2)) return HUGE_VAL;
    sum += (u - v.x[i]) * (u - v.x[i]) + (v2 - v.y[i]) * (v2 - v.y[i]);
  }
  return std::sqrt(sum / 8);
}

struct Figures {
  double rms = 0, sampleRms = 0;
  std::vector<double> viewRms;
};

Figures figures(const Problem& pr, State* st) {
  Figures f;
  const Lens lens = lensFromParams(st->p, pr.width, pr.height, true);
  refreshFeet(pr, lens, st);
  double corners = 0, samples = 0;
  long ns = 0;
  for (std::size_t k = 0; k < pr.use.size(); ++k) {
    const CalibrationView& v = pr.views[pr.use[k]];
    const double r = cornerRms(lens, st->poses[k], v);
    f.viewRms.push_back(r);
    // Undoes the mean and the root to recover the view's sum of squares, so the overall RMS pools
    // corners and not per-view averages.
    corners += r * r * 8;
    viewResiduals(lens, st->poses[k], v, st->tau[k], false, [&](double res, int kind, const double*) {
      // Corner residuals arrive here weighted, so they are skipped; cornerRms has already measured
      // them unweighted.
      if (kind == 1) {
        samples += res * res;
        ++ns;
      }
    });
  }
  f.rms = std::sqrt(corners / (8.0 * pr.use.size()));
  f.sampleRms = ns > 0 ? std::sqrt(samples / ns) : 0.0;
  return f;
}

// Solves from the closed-form start: first without k3, then with it when
// the views support it and it lowers the cost noticeably.
bool solve(Problem* pr, const Start& start, const std::vector<int>& startIndex, double coverage, State* out,
           bool* k3, int* iterations) {
  // Each call starts afresh from the closed form, so a second solve without the outliers inherits
  // nothing they distorted.
  State st;
  std::fill(st.p, st.p + kIntrinsics, 0.0);
  st.p[0] = start.fx;
  st.p[1] = start.fy;
  st.p[2] = (pr->width - 1) / 2.0;
  st.p[3] = (pr->height - 1) / 2.0;
  for (std::size_t k = 0; k < pr->use.size(); ++k) {
    Pose pose;
    // startIndex translates a place in pr->use to its homography in start.H; the two differ once
    // views have been dropped.
    if (!poseFromHomography(start.H[startIndex[k]].data(), start.fx, start.fy, &pose)) return false;
    st.poses.push_back(pose);
    // Each foot starts in the middle of its side, and the first cost call moves it to the nearest
    // point.
    st.tau.emplace_back(pr->views[pr->use[k]].samples, 0.5);
  }
  // First the focal lengths and poses alone (the closed form assumed no
  // distortion), then everything.
  for (int i = 0; i < kIntrinsics; ++i) pr->free[i] = i < 2;
  if (!levenbergMarquardt(*pr, &st, iterations)) return false;
  for (int i = 0; i < kIntrinsics; ++i) pr->free[i] = i < 8;
  if (!levenbergMarquardt(*pr, &st, iterations)) return false;
  *k3 = false;
  if (static_cast<int>(pr->use.size()) >= kCalibrationK3Views && coverage >= kCalibrationK3Coverage) {
    // k3 is tried on a copy, so st survives if the run fails or gains too little.
    State with = st;
    const double before = cost(*pr, &st);
    pr->free[8] = true;
    // The extra coefficient must lower the cost by more than 3 percent: from 100, a cost of 96.9
    // is accepted and 97.5 is not. Being one more free parameter, it would nearly always lower the
    // cost a little.
    if (levenbergMarquardt(*pr, &with, iterations) && cost(*pr, &with) < 0.97 * before) {
      st = std::move(with);
      *k3 = true;
    }
  }
  if (!*k3) st.p[8] = 0;
  *out = std::move(st);
  return true;
}

}  // namespace

double calibration_coverage(const CalibrationView* views, int count, int width, int height) {
  if (!views || count <= 0 || width <= 0 || height <= 0) return 0;
  std::vector<int> all(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) all[i] = i;
  return coverageOf(views, all, width, height);
}

void calibration_coverage_cells(const CalibrationView* views, int count, int width, int height, unsigned char* cells) {
  // With a null view list or an empty frame the list stays empty and the cells are all cleared
  // rather than left unset.
  std::vector<int> all;
  if (views && width > 0 && height > 0)
    for (int i = 0; i < count; ++i) all.push_back(i);
  coveredCells(views, all, width, height, cells);
}

int calibration_percent(double share) {
  // The whole percent not above the share, so that a share short of a
  // threshold never prints as the threshold itself; the epsilon keeps
  // 0.3 (a share of 30 %) from printing as 29.
  return static_cast<int>(std::floor(100.0 * share + 1e-9));
}

bool calibration_view_repeats(const CalibrationView& view, const CalibrationView* kept, int count, int width,
                              int height) {
  // The tolerance is a share of the frame's diagonal, 800 pixels for 640 x 480, so it scales with
  // resolution. A view repeats a kept one only if all eight corners lie within it, compared corner
  // by corner in order.
  const double limit = kCalibrationRepeatShare * std::hypot(width, height);
  for (int k = 0; k < count; ++k) {
    bool near = true;
    for (int i = 0; i < 8 && near; ++i) near = std::hypot(view.x[i] - kept[k].x[i], view.y[i] - kept[k].y[i]) <= limit;
    if (near) return true;
  }
  return false;
}

int lens_calibration_check(const CalibrationView* views, int count, int width, int height, std::string* reason) {
  Start start;
  std::vector<int> use;
  return check(views, count, width, height, reason, &start, &use);
}

int lens_calibrate(const CalibrationView* views, int count, int width, int height, LensCalibration* out,
                   std::string* reason) {
  Start start;
  std::vector<int> use;
  const int status = check(views, count, width, height, reason, &start, &use);
  if (status != kLensCalibrated) return status;
  if (!out) return kLensBadArgument;
  const double coverage = coverageOf(views, use, width, height);
  auto noFit = [&](const std::string& why) {
    if (reason) *reason = why;
    return kLensNoFit;
  };

  Problem pr{views, use, width, height, {}};
  // At first the views and the homographies line up one to one; the mapping matters after the
  // outlier pass below.
  std::vector<int> startIndex(use.size());
  for (std::size_t k = 0; k < use.size(); ++k) startIndex[k] = static_cast<int>(k);
  State st;
  bool k3 = false;
  int iterations = 0;
  if (!solve(&pr, start, startIndex, coverage, &st, &k3, &iterations))
    return noFit("the lens could not be fitted to these views; show the marker whole, in focus, from varied angles");
  Figures fig = figures(pr, &st);

  // Drop views that disagree with the rest, once.
  std::vector<double> sorted = fig.viewRms;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted[sorted.size() / 2];
  // The floor of 1 pixel keeps a very good set from losing views: when the median is tiny, a view
  // at 0.8 pixels stays although it is many times worse than the rest.
  const double limit = std::max(kCalibrationOutlierFactor * median, 1.0);
  Problem again{views, {}, width, height, {}};
  std::vector<int> againIndex;
  for (std::size_t k = 0; k < pr.use.size(); ++k) {
    if (fig.viewRms[k] <= limit) {
      again.use.push_back(pr.use[k]);
      againIndex.push_back(startIndex[k]);
    }
  }
  // The second solve runs only if something was dropped and enough views remain. Should it fail,
  // the first fit stands with all its views.
  if (again.use.size() < pr.use.size() && static_cast<int>(again.use.size()) >= kCalibrationMinViews) {
    State st2;
    bool k3b = false;
    if (solve(&again, start, againIndex, coverage, &st2, &k3b, &iterations)) {
      pr = again;
      st = std::move(st2);
      k3 = k3b;
      fig = figures(pr, &st);
    }
  }

  const Lens lens = lensFromParams(st.p, width, height, k3);
  // A principal point outside the frame or a non-positive focal length means the optimiser slid
  // into a meaningless solution, even if its residuals are small.
  bool sane = std::isfinite(fig.rms) && lens.fx > 0 && lens.fy > 0 && std::isfinite(lens.fx) &&
              std::isfinite(lens.fy) && lens.cx >= 0 && lens.cx <= width - 1 && lens.cy >= 0 &&
              lens.cy <= height - 1;
  for (double c : lens.k) sane = sane && std::isfinite(c);
  if (!sane) return noFit("the views do not determine the lens; show the marker from more varied angles and places");
  if (fig.rms > kCalibrationMaxRms)
    return noFit(format("the views do not agree on one lens (RMS reprojection error %.2f px, at most %.1f px "
                        "expected); hold the marker flat and the camera's zoom and focus fixed",
                        fig.rms, kCalibrationMaxRms));
  // Reached only after every test has passed, so out stays untouched on failure.
  out->lens = lens;
  out->rms = fig.rms;
  out->sampleRms = fig.sampleRms;
  out->views = static_cast<int>(pr.use.size());
  // Computed again because dropped outliers no longer contribute to the coverage.
  out->coverage = coverageOf(views, pr.use, width, height);
  out->iterations = iterations;
  return kLensCalibrated;
}

bool lens_fit_view_pose(const Lens& lens, const CalibrationView& view, double* R, double* t, double* rms) {
  if (!R || !t || !viewFinite(view) || !(lens.fx > 0) || !(lens.fy > 0)) return false;
  // The rational coefficients k4..k6 are not among the parameters solved here.
  if (lens.k[kLensK4] != 0 || lens.k[kLensK5] != 0 || lens.k[kLensK6] != 0) return false;
  // The homography of the undistorted corners, centred on the principal
  // point, gives the start.
  CalibrationView ideal = view;
  // Undistorted corners serve only to find the starting pose, since a homography cannot describe a
  // curved lens. The refinement below compares against the captured corners in view.
  for (int i = 0; i < 8; ++i) {
    double ux, uy;
    if (!lens_undistort_pixel(lens, view.x[i], view.y[i], &ux, &uy)) return false;
    ideal.x[i] = ux;
    ideal.y[i] = uy;
  }
  double H[9];
  if (!viewHomography(ideal, lens.cx, lens.cy, H)) return false;
  Pose pose;
  if (!poseFromHomography(H, lens.fx, lens.fy, &pose)) return false;
  // The empty braces leave every entry of free false, so the intrinsics stay as given and only the
  // six pose parameters move.
  Problem pr{&view, {0}, lens.width, lens.height, {}};
  State st;
  paramsFromLens(lens, st.p);
  st.poses.push_back(pose);
  st.tau.emplace_back(view.samples, 0.5);
  int iterations = 0;
  if (!levenbergMarquardt(pr, &st, &iterations)) return false;
  const Lens solved = lensFromParams(st.p, lens.width, lens.height, true);
  const double r = cornerRms(solved, st.poses[0], view);
  if (!std::isfinite(r)) return false;
  // R and t are written only once the fit has succeeded with a finite error.
  std::copy(st.poses[0].R, st.poses[0].R + 9, R);
  std::copy(st.poses[0].t, st.poses[0].t + 3, t);
  if (rms) *rms = r;
  return true;
}
