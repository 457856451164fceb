#include "tracking/pose_solver.h"

#include <Eigen/Dense>
#include <cmath>
#include <limits>

#include "tracking/calibration.h"

namespace pose {
namespace {

using Mat3 = Eigen::Matrix3d;
using Vec3 = Eigen::Vector3d;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Levenberg-Marquardt's limits: steps, damping range, and the relative
// decrease of E below which the search has converged.
constexpr int kMaxIterations = 40;
constexpr double kInitialDamping = 1e-3;
constexpr double kMinDamping = 1e-12;
constexpr double kMaxDamping = 1e12;
constexpr double kConvergedDecrease = 1e-12;
constexpr double kTinyStep = 1e-10;
constexpr double kMergeDistance = 1e-3;

// Focal lengths from the homography beyond this many times the image points'
// largest distance from the principal point are refused.
constexpr double kMaxFocalPerSpread = 1000.0;

// Two refined solutions closer than this are one.
constexpr double kSameRotation = 1e-6;     // radians
constexpr double kSameTranslation = 1e-6;  // relative to |t|

// The correspondences with the marker points centred on their centroid (the
// rotation then turns about the marker's middle, which decouples it from the
// translation) and the image points relative to the principal point.
struct View {
  int n = 0;
  double meanX = 0, meanY = 0;
  double cx = 0, cy = 0;
  double X[kPoseMaxPoints], Y[kPoseMaxPoints];    // centred marker points
  double du[kPoseMaxPoints], dv[kPoseMaxPoints];  // u - cx, v - cy
};

bool finite(double a) { return std::isfinite(a); }

bool makeView(int N, const double* X, const double* Y, const double* u, const double* v, double cx, double cy,
              View* view) {
  if (N < 4 || N > kPoseMaxPoints || X == nullptr || Y == nullptr || u == nullptr || v == nullptr) return false;
  if (!finite(cx) || !finite(cy)) return false;
  double sx = 0, sy = 0;
  for (int i = 0; i < N; ++i) {
    if (!finite(X[i]) || !finite(Y[i]) || !finite(u[i]) || !finite(v[i])) return false;
    sx += X[i];
    sy += Y[i];
  }
  view->n = N;
  view->meanX = sx / N;
  view->meanY = sy / N;
  view->cx = cx;
  view->cy = cy;
  for (int i = 0; i < N; ++i) {
    view->X[i] = X[i] - view->meanX;
    view->Y[i] = Y[i] - view->meanY;
    view->du[i] = u[i] - cx;
    view->dv[i] = v[i] - cy;
  }
  return true;
}

// exp([w]x) by Rodrigues' formula, I + (sin a / a) K + ((1 - cos a) / a^2) K^2
// with K = [w]x and a = |w|; the series near a = 0.
Mat3 rotationExp(const Vec3& w) {
  const double a2 = w.squaredNorm();
  double s, c;
  if (a2 < 1e-10) {
    s = 1.0 - a2 / 6.0;
    c = 0.5 - a2 / 24.0;
  } else {
    const double a = std::sqrt(a2);
    s = std::sin(a) / a;
    c = (1.0 - std::cos(a)) / a2;
  }
  Mat3 K;
  K << 0, -w.z(), w.y(), w.z(), 0, -w.x(), -w.y(), w.x(), 0;
  return Mat3::Identity() + s * K + c * K * K;
}

double rotationDistance(const Mat3& A, const Mat3& B) {
  const double c = 0.5 * ((A.transpose() * B).trace() - 1.0);
  return std::acos(c > 1.0 ? 1.0 : (c < -1.0 ? -1.0 : c));
}

// The homography H with (x, y, 1) ~ H (X, Y, 1) from the centred marker points
// to the image points (du, dv) / scale, by the direct linear transform with
// H33 = 1 on Hartley-normalised points (both sets scaled to a mean distance of
// about sqrt 2 from their centroids, the image's also shifted to it). H33 is
// the depth of the marker's centroid up to scale, never 0 for a visible
// marker, and the normalisations keep it: they are affine. False for a layout
// that admits no homography (three of four points collinear, all on a line).
bool homography(const View& view, double scale, Mat3* H) {
  const int n = view.n;
  double mx = 0, my = 0, spreadModel = 0, spreadImage = 0;
  for (int i = 0; i < n; ++i) {
    mx += view.du[i] / scale;
    my += view.dv[i] / scale;
  }
  mx /= n;
  my /= n;
  for (int i = 0; i < n; ++i) {
    spreadModel += std::sqrt(view.X[i] * view.X[i] + view.Y[i] * view.Y[i]);
    const double ex = view.du[i] / scale - mx, ey = view.dv[i] / scale - my;
    spreadImage += std::sqrt(ex * ex + ey * ey);
  }
  if (!(spreadModel > 0) || !(spreadImage > 0)) return false;
  const double sm = std::sqrt(2.0) * n / spreadModel;
  const double si = std::sqrt(2.0) * n / spreadImage;

  Eigen::Matrix<double, 8, 8> A = Eigen::Matrix<double, 8, 8>::Zero();
  Eigen::Matrix<double, 8, 1> b = Eigen::Matrix<double, 8, 1>::Zero();
  for (int i = 0; i < n; ++i) {
    const double X = sm * view.X[i], Y = sm * view.Y[i];
    const double x = si * (view.du[i] / scale - mx), y = si * (view.dv[i] / scale - my);
    Eigen::Matrix<double, 8, 1> r1, r2;
    r1 << X, Y, 1, 0, 0, 0, -x * X, -x * Y;
    r2 << 0, 0, 0, X, Y, 1, -y * X, -y * Y;
    A.selfadjointView<Eigen::Lower>().rankUpdate(r1);
    A.selfadjointView<Eigen::Lower>().rankUpdate(r2);
    b += r1 * x + r2 * y;
  }
  Eigen::LDLT<Eigen::Matrix<double, 8, 8>> ldlt(A.selfadjointView<Eigen::Lower>());
  if (ldlt.info() != Eigen::Success) return false;
  // A vanishing pivot: the points leave the homography undetermined.
  const Eigen::Matrix<double, 8, 1> pivots = ldlt.vectorD().cwiseAbs();
  if (!(pivots.minCoeff() > 1e-12 * pivots.maxCoeff())) return false;
  const Eigen::Matrix<double, 8, 1> h = ldlt.solve(b);
  Mat3 Hn;
  Hn << h(0), h(1), h(2), h(3), h(4), h(5), h(6), h(7), 1.0;
  // H = Ti^-1 Hn Tm with Tm = diag(sm, sm, 1), Ti = [si 0 -si mx; 0 si -si my; 0 0 1].
  Mat3 TiInv;
  TiInv << 1.0 / si, 0, mx, 0, 1.0 / si, my, 0, 0, 1;
  const Mat3 result = TiInv * Hn * Eigen::DiagonalMatrix<double, 3>(sm, sm, 1.0);
  if (!result.allFinite() || result(2, 2) == 0.0) return false;
  *H = result / result(2, 2);
  // An image on a line (the marker seen edge-on) has a singular homography.
  if (!(std::fabs(H->determinant()) > 1e-12 * std::pow(H->norm(), 3))) return false;
  return true;
}

// Gram-Schmidt on the first two columns, the third their cross product.
// Where the view is square-on, b above is the square root of a rounding error
// (some 1e-9 for 1e-18) and the completed matrix misses orthonormality by as
// much; the refinement's rotation increments would keep that error, and the
// residual with it.
Mat3 orthonormalised(const Mat3& M) {
  const Vec3 c0 = M.col(0).normalized();
  const Vec3 c1 = (M.col(1) - c0.dot(M.col(1)) * c0).normalized();
  Mat3 R;
  R.col(0) = c0;
  R.col(1) = c1;
  R.col(2) = c0.cross(c1);
  return R;
}

// IPPE's two rotations from the homography H (H33 = 1) of the centred marker
// plane to the normalised image. The centroid is seen along v = (H13, H23, 1);
// Rv turns the camera's z axis onto that line of sight (about the axis
// z x v). In Rv's frame the homography's 2 x 2 Jacobian J at the centroid
// becomes A = B^-1 J = gamma R22, with B = [I2 | -v] Rv[:, 0:2], R22 the
// upper-left block of the rotation in that frame and gamma the inverse depth
// along the line of sight; a 2 x 2 block of a rotation has larger singular
// value 1, so gamma is A's. Completing R22's columns to orthonormal
// 3-vectors leaves one sign free, the two solutions
//   R = Rv [R22  c; b^T a]   and   R = Rv [R22  -c; -b^T a].
void ippeRotations(const Mat3& H, Mat3* R1, Mat3* R2) {
  const double vx = H(0, 2), vy = H(1, 2);
  Eigen::Matrix2d J;
  J << H(0, 0) - vx * H(2, 0), H(0, 1) - vx * H(2, 1), H(1, 0) - vy * H(2, 0), H(1, 1) - vy * H(2, 1);
  const double tn = std::sqrt(vx * vx + vy * vy);
  Mat3 Rv = Mat3::Identity();
  if (tn > 1e-15) {
    const double s = std::sqrt(1.0 + tn * tn);
    const double cosT = 1.0 / s, sinT = tn / s;
    Mat3 K;
    K << 0, 0, vx / tn, 0, 0, vy / tn, -vx / tn, -vy / tn, 0;
    Rv += sinT * K + (1.0 - cosT) * K * K;
  }
  Eigen::Matrix2d B;
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) B(i, j) = Rv(i, j) - (i == 0 ? vx : vy) * Rv(2, j);
  }
  const Eigen::Matrix2d A = B.inverse() * J;
  const Eigen::Matrix2d AAT = A * A.transpose();
  const double p = AAT(0, 0), q = AAT(1, 1), r = AAT(0, 1);
  const double gamma = std::sqrt(0.5 * (p + q + std::sqrt((p - q) * (p - q) + 4.0 * r * r)));
  const Eigen::Matrix2d R22 = A / gamma;
  const Eigen::Matrix2d h = Eigen::Matrix2d::Identity() - R22.transpose() * R22;
  double b0 = std::sqrt(h(0, 0) > 0 ? h(0, 0) : 0.0);
  double b1 = std::sqrt(h(1, 1) > 0 ? h(1, 1) : 0.0);
  if (h(0, 1) < 0) b1 = -b1;
  const Vec3 c0(R22(0, 0), R22(1, 0), b0), c1(R22(0, 1), R22(1, 1), b1);
  const Vec3 d = c0.cross(c1);
  Mat3 M1, M2;
  M1 << R22(0, 0), R22(0, 1), d(0), R22(1, 0), R22(1, 1), d(1), b0, b1, d(2);
  M2 << R22(0, 0), R22(0, 1), -d(0), R22(1, 0), R22(1, 1), -d(1), -b0, -b1, d(2);
  *R1 = orthonormalised(Rv * M1);
  *R2 = orthonormalised(Rv * M2);
}

// The translation for rotation R minimising the algebraic errors
//   x_i (r3 . P_i + tz) - (r1 . P_i + tx),  y_i (r3 . P_i + tz) - (r2 . P_i + ty)
// (x, y normalised image points, P the centred marker points): three linear
// unknowns.
bool translationFor(const View& view, double f, const Mat3& R, Vec3* t) {
  Mat3 M = Mat3::Zero();
  Vec3 rhs = Vec3::Zero();
  for (int i = 0; i < view.n; ++i) {
    const double x = view.du[i] / f, y = view.dv[i] / f;
    const Vec3 q = view.X[i] * R.col(0) + view.Y[i] * R.col(1);
    const Vec3 a(1, 0, -x), b(0, 1, -y);
    M += a * a.transpose() + b * b.transpose();
    rhs += a * (x * q.z() - q.x()) + b * (y * q.z() - q.y());
  }
  const Eigen::LDLT<Mat3> ldlt(M);
  if (ldlt.info() != Eigen::Success) return false;
  *t = ldlt.solve(rhs);
  return t->allFinite();
}

// Current estimate during refinement, with the translation of the centred
// marker points.
struct Estimate {
  Mat3 R;
  Vec3 t;
  double f;
};

// E for an estimate; +infinity when a point is not in front of the camera.
double cost(const View& view, const Estimate& e) {
  double sum = 0;
  for (int i = 0; i < view.n; ++i) {
    const Vec3 p = view.X[i] * e.R.col(0) + view.Y[i] * e.R.col(1) + e.t;
    if (!(p.z() > 0)) return kInfinity;
    const double iw = 1.0 / p.z();
    const double ru = e.f * p.x() * iw - view.du[i];
    const double rv = e.f * p.y() * iw - view.dv[i];
    sum += ru * ru + rv * rv;
  }
  return finite(sum) ? sum : kInfinity;
}

// J^T J and J^T r over the parameters (w, t) or (w, t, ln f). For the camera
// point p = q + t, q = R P, a rotation increment moves p by w x q, so a
// residual's gradient in w is q x (its gradient in p); the pixel
// u = f x / w has gradient f / w (1, 0, -x / w) in p and u itself in ln f.
template <int P>
void normalEquations(const View& view, const Estimate& e, Eigen::Matrix<double, P, P>* A,
                     Eigen::Matrix<double, P, 1>* g) {
  A->setZero();
  g->setZero();
  Eigen::Matrix<double, P, 1> ju, jv;
  for (int i = 0; i < view.n; ++i) {
    const Vec3 q = view.X[i] * e.R.col(0) + view.Y[i] * e.R.col(1);
    const Vec3 p = q + e.t;
    const double iw = 1.0 / p.z();
    const double pu = e.f * p.x() * iw, pv = e.f * p.y() * iw;
    const Vec3 gu(e.f * iw, 0, -pu * iw), gv(0, e.f * iw, -pv * iw);
    ju.template head<3>() = q.cross(gu);
    ju.template segment<3>(3) = gu;
    jv.template head<3>() = q.cross(gv);
    jv.template segment<3>(3) = gv;
    if (P == 7) {
      ju(P - 1) = pu;
      jv(P - 1) = pv;
    }
    A->noalias() += ju * ju.transpose() + jv * jv.transpose();
    *g += ju * (pu - view.du[i]) + jv * (pv - view.dv[i]);
  }
}

template <int P>
Estimate applyStep(const Estimate& e, const Eigen::Matrix<double, P, 1>& step) {
  Estimate next;
  next.R = rotationExp(step.template head<3>()) * e.R;
  next.t = e.t + step.template segment<3>(3);
  next.f = P == 7 ? e.f * std::exp(step(P - 1)) : e.f;
  return next;
}

// Within the basin of a refined solution: 1e-3 rad, 1e-3 |t| and 1e-3 f.
bool near(const Estimate& a, const Estimate& b) {
  return rotationDistance(a.R, b.R) < kMergeDistance && (a.t - b.t).norm() < kMergeDistance * b.t.norm() &&
         std::fabs(a.f - b.f) < kMergeDistance * b.f;
}

// A step that changes nothing visible: the turn under 1e-10 rad, the shift
// under 1e-10 |t| and f's change under 1e-10 of it (some 1e-8 px). It is
// still taken when it lowers E, and ends the search.
template <int P>
bool tinyStep(const Eigen::Matrix<double, P, 1>& step, const Estimate& e) {
  return step.template head<3>().norm() < kTinyStep &&
         step.template segment<3>(3).norm() < kTinyStep * e.t.norm() &&
         (P == 6 || std::fabs(step(P - 1)) < kTinyStep);
}

// Levenberg-Marquardt with Marquardt's scaling (the damping adds lambda times
// J^T J's diagonal, so every parameter's units drop out). Returns E at the
// end and the steps taken. With `merge`, the search stops as soon as it comes
// within kMergeDistance of that refined solution, which it would only reach
// (*merged is set then).
template <int P>
double refine(const View& view, Estimate* e, int* iterations, const Estimate* merge = nullptr,
              bool* merged = nullptr) {
  double E = cost(view, *e);
  *iterations = 0;
  if (!finite(E)) return E;
  double lambda = kInitialDamping;
  Eigen::Matrix<double, P, P> A;
  Eigen::Matrix<double, P, 1> g;
  bool converged = false;
  for (int it = 0; it < kMaxIterations && E > 0 && !converged; ++it) {
    normalEquations<P>(view, *e, &A, &g);
    const Eigen::Matrix<double, P, 1> diagonal = A.diagonal().cwiseMax(1e-12 * A.diagonal().maxCoeff());
    bool accepted = false;
    while (!accepted && !converged && lambda <= kMaxDamping) {
      Eigen::Matrix<double, P, P> damped = A;
      damped.diagonal() += lambda * diagonal;
      const Eigen::LLT<Eigen::Matrix<double, P, P>> llt(damped);
      const Eigen::Matrix<double, P, 1> step = -llt.solve(g);
      if (llt.info() != Eigen::Success || !step.allFinite()) {
        lambda *= 10.0;
        continue;
      }
      const bool tiny = tinyStep<P>(step, *e);
      const Estimate trial = applyStep<P>(*e, step);
      const double Et = cost(view, trial);
      if (tiny && !(Et < E)) {
        converged = true;
        break;
      }
      if (Et < E) {
        converged = tiny || E - Et <= kConvergedDecrease * E;
        *e = trial;
        E = Et;
        lambda = std::fmax(lambda * 0.1, kMinDamping);
        accepted = true;
        if (merge != nullptr && near(*e, *merge)) {
          *merged = true;
          converged = true;
        }
      } else {
        lambda *= 10.0;
      }
    }
    if (!accepted) break;
    ++*iterations;
  }
  return E;
}

// The standard deviation of ln f at the estimate: s^2 [(J^T J)^-1]_ff, where
// [(J^T J)^-1]_ff is the inverse of the Schur complement of the pose block;
// +infinity when that complement vanishes against A_ff (f and depth trade
// off).
double logFocalSigma(const View& view, const Estimate& e, double s2) {
  Eigen::Matrix<double, 7, 7> A;
  Eigen::Matrix<double, 7, 1> g;
  normalEquations<7>(view, e, &A, &g);
  const Eigen::Matrix<double, 6, 6> pose = A.topLeftCorner<6, 6>();
  const Eigen::Matrix<double, 6, 1> coupling = A.block<6, 1>(0, 6);
  const Eigen::LDLT<Eigen::Matrix<double, 6, 6>> ldlt(pose);
  if (ldlt.info() != Eigen::Success) return kInfinity;
  const double schur = A(6, 6) - coupling.dot(ldlt.solve(coupling));
  if (!(schur > 1e-12 * A(6, 6))) return kInfinity;
  return std::sqrt(s2 / schur);
}

void writePose(const View& view, const Estimate& e, double E, int iterations, double focalSigma, PlanarPose* out) {
  // Back from the centred marker points: t = t' - R (meanX, meanY, 0).
  const Vec3 t = e.t - view.meanX * e.R.col(0) - view.meanY * e.R.col(1);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) out->rotation[3 * i + j] = e.R(i, j);
    out->translation[i] = t(i);
  }
  out->focalLength = e.f;
  out->focalSigma = focalSigma;
  out->rms = std::sqrt(E / view.n);
  out->iterations = iterations;
}

bool samePose(const PlanarPose& a, const PlanarPose& b) {
  const Mat3 Ra = Eigen::Map<const Eigen::Matrix<double, 3, 3, Eigen::RowMajor>>(a.rotation);
  const Mat3 Rb = Eigen::Map<const Eigen::Matrix<double, 3, 3, Eigen::RowMajor>>(b.rotation);
  const Vec3 ta(a.translation[0], a.translation[1], a.translation[2]);
  const Vec3 tb(b.translation[0], b.translation[1], b.translation[2]);
  return rotationDistance(Ra, Rb) < kSameRotation && (ta - tb).norm() <= kSameTranslation * ta.norm();
}

// Both IPPE starts refined over P parameters, the one that explains the view
// better first; the other stops where it runs into the first's basin.
template <int P>
int solveBoth(const View& view, double f, double pointSigma, PlanarPose* solutions) {
  Mat3 H;
  if (!homography(view, f, &H)) return 0;
  Mat3 rotations[2];
  ippeRotations(H, &rotations[0], &rotations[1]);
  Estimate starts[2];
  double startCost[2] = {kInfinity, kInfinity};
  for (int k = 0; k < 2; ++k) {
    starts[k] = Estimate{rotations[k], Vec3::Zero(), f};
    if (rotations[k].allFinite() && translationFor(view, f, rotations[k], &starts[k].t))
      startCost[k] = cost(view, starts[k]);
  }
  if (startCost[1] < startCost[0]) std::swap(starts[0], starts[1]);
  PlanarPose found[2];
  Estimate first;
  int count = 0;
  for (Estimate& e : starts) {
    if (!finite(cost(view, e))) continue;
    int iterations = 0;
    bool merged = false;
    const double E = refine<P>(view, &e, &iterations, count == 1 ? &first : nullptr, &merged);
    if (merged) break;
    if (!finite(E) || !e.R.allFinite() || !e.t.allFinite() || !(e.f > 0) || !finite(e.f)) continue;
    double focalSigma = 0;
    if (P == 7) {
      const int dof = 2 * view.n - 7;
      const double s2 = pointSigma > 0 ? pointSigma * pointSigma : E / dof;
      focalSigma = e.f * logFocalSigma(view, e, s2);
    }
    writePose(view, e, E, iterations, focalSigma, &found[count]);
    if (count == 0) first = e;
    ++count;
  }
  if (count == 2 && samePose(found[0], found[1])) count = 1;
  if (count == 2 && found[1].rms < found[0].rms) std::swap(found[0], found[1]);
  for (int i = 0; i < count; ++i) solutions[i] = found[i];
  return count;
}

// The focal length from the homography H ~ diag(f, f, 1) [r1 r2 t] in
// centred pixels: with g = 1 / f^2 the two constraints r1 . r2 = 0 and
// |r1|^2 = |r2|^2 read a_k g + b_k = 0,
//   a1 = h11 h12 + h21 h22,           b1 = h31 h32,
//   a2 = h11^2 + h21^2 - h12^2 - h22^2, b2 = h31^2 - h32^2,
// solved together in least squares. 0 when g is not positive (square-on:
// b1 = b2 = 0).
double focalFromHomography(const View& view) {
  Mat3 H;
  if (!homography(view, 1.0, &H)) return 0;
  const double a1 = H(0, 0) * H(0, 1) + H(1, 0) * H(1, 1);
  const double b1 = H(2, 0) * H(2, 1);
  const double a2 = H(0, 0) * H(0, 0) + H(1, 0) * H(1, 0) - H(0, 1) * H(0, 1) - H(1, 1) * H(1, 1);
  const double b2 = H(2, 0) * H(2, 0) - H(2, 1) * H(2, 1);
  const double g = -(a1 * b1 + a2 * b2) / (a1 * a1 + a2 * a2);
  if (!(g > 0) || !finite(g)) return 0;
  const double f = 1.0 / std::sqrt(g);
  // Square-on, b1 and b2 are rounding noise and so is f: a focal length a
  // thousand times the points' spread (a field of view of a tenth of a degree)
  // is taken for none.
  double spread = 0;
  for (int i = 0; i < view.n; ++i) spread = std::fmax(spread, std::hypot(view.du[i], view.dv[i]));
  return finite(f) && f < kMaxFocalPerSpread * spread ? f : 0.0;
}

}  // namespace

int solve_planar_pose(int N, const double* X, const double* Y, const double* u, const double* v, double f,
                      double cx, double cy, PlanarPose* solutions) {
  if (solutions == nullptr || !(f > 0) || !finite(f)) return 0;
  View view;
  if (!makeView(N, X, Y, u, v, cx, cy, &view)) return 0;
  return solveBoth<6>(view, f, 0.0, solutions);
}

int solve_planar_pose_focal(int N, const double* X, const double* Y, const double* u, const double* v,
                            double initialF, double cx, double cy, double pointSigma, PlanarPose* solutions) {
  if (solutions == nullptr || !finite(initialF)) return 0;
  View view;
  if (!makeView(N, X, Y, u, v, cx, cy, &view)) return 0;
  const double f = initialF > 0 ? initialF : focalFromHomography(view);
  if (!(f > 0)) return 0;
  return solveBoth<7>(view, f, pointSigma, solutions);
}

int choose_planar_pose(const PlanarPose* solutions, int count, const double* previousRotation,
                       const PoseChoice& choice) {
  if (solutions == nullptr || count < 1) return -1;
  if (count == 1 || previousRotation == nullptr) return 0;
  const double floor = std::fmax(solutions[0].rms, choice.noiseFloor);
  if (!(solutions[1].rms <= choice.ratio * floor)) return 0;
  const Mat3 previous = Eigen::Map<const Eigen::Matrix<double, 3, 3, Eigen::RowMajor>>(previousRotation);
  const Mat3 R0 = Eigen::Map<const Eigen::Matrix<double, 3, 3, Eigen::RowMajor>>(solutions[0].rotation);
  const Mat3 R1 = Eigen::Map<const Eigen::Matrix<double, 3, 3, Eigen::RowMajor>>(solutions[1].rotation);
  return rotationDistance(previous, R1) < rotationDistance(previous, R0) ? 1 : 0;
}

bool planar_pose_project(const PlanarPose& pose, double cx, double cy, double X, double Y, double* u, double* v) {
  const double* R = pose.rotation;
  const double* t = pose.translation;
  const double x = R[0] * X + R[1] * Y + t[0];
  const double y = R[3] * X + R[4] * Y + t[1];
  const double w = R[6] * X + R[7] * Y + t[2];
  if (!(w > 0)) return false;
  *u = pose.focalLength * x / w + cx;
  *v = pose.focalLength * y / w + cy;
  return true;
}

void planar_pose_to_camera(const PlanarPose& pose, CameraModel* camera) {
  for (int i = 0; i < 9; ++i) camera->rotation[i] = pose.rotation[i];
  for (int i = 0; i < 3; ++i) camera->translation[i] = pose.translation[i];
  camera->focalLength = pose.focalLength;
}

namespace {

// (F M F)_ij = f_i f_j M_ij and F t, f = (1, -1, 1).
void flipY(const double* rotation, const double* translation, double* outRotation, double* outTranslation) {
  const double s[3] = {1.0, -1.0, 1.0};
  double R[9], t[3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) R[3 * i + j] = s[i] * s[j] * rotation[3 * i + j];
    t[i] = s[i] * translation[i];
  }
  for (int i = 0; i < 9; ++i) outRotation[i] = R[i];
  for (int i = 0; i < 3; ++i) outTranslation[i] = t[i];
}

}  // namespace

void pose_to_usual(const double* rotation, const double* translation, double* usualRotation,
                   double* usualTranslation) {
  flipY(rotation, translation, usualRotation, usualTranslation);
}

void pose_from_usual(const double* usualRotation, const double* usualTranslation, double* rotation,
                     double* translation) {
  flipY(usualRotation, usualTranslation, rotation, translation);
}

}  // namespace pose
