/*
 * Builds constant-velocity Kalman filters for image points and for a camera pose, and advances
 * them one step per update call. Creation allocates six arrays, fills them and hands them to a
 * filter record. An update rewrites the entries of the transition and process noise that depend on
 * the time step, runs predict then correct, and copies the filtered state back over the caller's
 * measurement. The pose path also converts between matrices and angles, because its angle states
 * are relative during the filter step and absolute between calls.
 */
#include "tracking/smoothing.h"

#include <cmath>
#include <cstddef>

#include "tracking/matrix.h"

namespace {

constexpr float kConsistentDistance = 50.0f;
constexpr int kPoseStates = 12;
constexpr int kPoseMeasurements = 6;
// Measurements of up to this many points are built on the stack.
constexpr int kStackPoints = 64;

// Carries the blocks from allocation until a filter takes them. There is no destructor, so each
// exit before that point has to call release().
struct Arrays {
  float* state = nullptr;
  float* A = nullptr;
  float* H = nullptr;
  float* R = nullptr;
  float* Q = nullptr;
  float* P = nullptr;

  bool complete() const {
    return state != nullptr && A != nullptr && H != nullptr && R != nullptr && Q != nullptr &&
           P != nullptr;
  }
  void release() {
    mat_free(state);
    mat_free(A);
    mat_free(H);
    mat_free(R);
    mat_free(Q);
    mat_free(P);
  }
};

// Individual failures are not checked here; a failed block stays null, complete() detects it, and
// release() can still run because mat_free accepts null.
Arrays allocateArrays(int n, int m) {
  Arrays a;
  a.state = vec_alloc(n);
  a.A = mat_alloc(n, n);
  a.H = mat_alloc(m, n);
  a.R = mat_alloc(m, m);
  a.Q = mat_alloc(n, n);
  a.P = mat_alloc(n, n);
  return a;
}

// Constant-velocity model with m positions and m velocities (n = 2m):
// A = I plus 1 at (i, m + i); H = [I 0]; Q = 1 on the velocity diagonal.
// R and P are left to the caller.
void constantVelocity(Arrays& a, int n, int m) {
  // The blocks arrive uninitialised, so each matrix is filled whole before single entries are set.
  // With m = 6 and n = 12, row 0 of A gets its second 1 at column 6, adding the first velocity to
  // the first position.
  mat_identity(a.A, n, n);
  for (int i = 0; i < m; ++i) a.A[i * n + m + i] = 1.0f;
  mat_identity(a.H, m, n);
  mat_diagonal(a.Q, n, n, 0.0f);
  for (int i = m; i < n; ++i) a.Q[i * n + i] = 1.0f;
}

// Takes over the arrays: on success the filter holds the pointers, on failure they are freed here,
// so the caller must not release them in either case.
KalmanFilter* attach(Arrays& a, int n, int m) {
  KalmanFilter* f = kalman_create(n, m);
  if (f == nullptr) {
    a.release();
    return nullptr;
  }
  f->state = a.state;
  f->transition = a.A;
  f->observation = a.H;
  f->measurementNoise = a.R;
  f->processNoise = a.Q;
  f->covariance = a.P;
  return f;
}

}  // namespace

KalmanFilter* smooth_points_create(int N, const double* xs, const double* ys, float r) {
  // The upper limit on N keeps 4 * N within int, at most 4194304; an n x n size that is still too
  // large makes the allocation return null.
  if (N < 1 || xs == nullptr || ys == nullptr || N > (1 << 20)) return nullptr;
  const int m = 2 * N;
  const int n = 4 * N;
  Arrays a = allocateArrays(n, m);
  if (!a.complete()) {
    a.release();
    return nullptr;
  }
  constantVelocity(a, n, m);
  mat_diagonal(a.R, m, m, r);
  // The product is formed in double and rounded to float once. For r = 2 the diagonal becomes
  // 200000.
  mat_diagonal(a.P, n, n, static_cast<float>(static_cast<double>(r) * 100000.0));
  for (int i = 0; i < N; ++i) {
    a.state[i] = static_cast<float>(xs[i]);
    a.state[N + i] = static_cast<float>(ys[i]);
  }
  for (int i = m; i < n; ++i) a.state[i] = 0.0f;
  return attach(a, n, m);
}

int smooth_points_update(int N, double* xs, double* ys, float q, int k, KalmanFilter* filter) {
  if (filter == nullptr || xs == nullptr || ys == nullptr || N < 1 ||
      filter->measurementSize != 2 * N || filter->stateSize != 4 * N)
    return 0;
  const int m = 2 * N;
  const int n = 4 * N;

  float stackZ[2 * kStackPoints];
  // Up to 64 points fit the 128-float stack buffer; 65 points need 130 floats from the heap. For
  // small N heapZ stays null, which the later mat_free accepts.
  float* heapZ = N > kStackPoints ? vec_alloc(m) : nullptr;
  if (N > kStackPoints && heapZ == nullptr) return 0;
  float* z = heapZ != nullptr ? heapZ : stackZ;
  for (int i = 0; i < N; ++i) {
    z[i] = static_cast<float>(xs[i]);
    z[N + i] = static_cast<float>(ys[i]);
  }

  const float velocityNoise = static_cast<float>(k) * q;
  const float step = static_cast<float>(k);
  // k and q may differ from call to call, so these entries are rewritten before the prediction
  // uses them. For N = 2 (m = 4, n = 8) and i = 0 they are processNoise[36] and transition[4].
  for (int i = 0; i < m; ++i) {
    filter->processNoise[(m + i) * n + m + i] = velocityNoise;
    filter->transition[i * n + m + i] = step;
  }
  kalman_predict(filter);
  kalman_correct(filter, z);
  mat_free(heapZ);

  for (int i = 0; i < N; ++i) {
    xs[i] = filter->state[i];
    ys[i] = filter->state[N + i];
  }
  return filter->innovationDistance < kConsistentDistance ? 1 : 0;
}

KalmanFilter* smooth_pose_create(double a, double b, const double* rotation,
                                 const double* translation) {
  if (rotation == nullptr || translation == nullptr) return nullptr;
  const int n = kPoseStates;
  const int m = kPoseMeasurements;
  Arrays arr = allocateArrays(n, m);
  if (!arr.complete()) {
    arr.release();
    return nullptr;
  }
  constantVelocity(arr, n, m);
  const float ra = static_cast<float>(a);
  const float rb = static_cast<float>(b);
  const float noise[kPoseMeasurements] = {ra, ra, ra, rb, rb, rb};
  mat_diagonal(arr.R, m, m, 0.0f);
  for (int i = 0; i < m; ++i) arr.R[i * m + i] = noise[i];
  // mat_diagonal clears the whole matrix, so it has to run before the loop that lowers the six
  // pose entries. The start pose is thus held as nearly certain, the velocities as almost unknown.
  mat_diagonal(arr.P, n, n, 100000.0f);
  for (int i = 0; i < m; ++i) arr.P[i * n + i] = 1e-5f;

  double angles[3];
  angles_from_rotation(rotation, angles);
  for (int i = 0; i < 3; ++i) {
    arr.state[i] = static_cast<float>(angles[i]);
    arr.state[3 + i] = static_cast<float>(translation[i]);
  }
  for (int i = m; i < n; ++i) arr.state[i] = 0.0f;
  return attach(arr, n, m);
}

int smooth_pose_update(double a, double b, double* rotation, double* translation, double k,
                       KalmanFilter* filter) {
  if (filter == nullptr || rotation == nullptr || translation == nullptr ||
      filter->stateSize != kPoseStates || filter->measurementSize != kPoseMeasurements)
    return 0;
  const int n = kPoseStates;
  // x points into the filter's own state, so reading it after the correction yields the new
  // estimate.
  float* x = filter->state;

  // Filter the measured rotation relative to the previous estimate M0:
  // D = M0^T R is near the identity, so its angles stay clear of the
  // +-pi wrap-around and of the ry = +-pi/2 singularity.
  const double previous[3] = {x[0], x[1], x[2]};
  double M0[9], D[9], d[3];
  rotation_from_angles(previous, M0);
  mat3_transpose_multiply(M0, rotation, D);
  angles_from_rotation(D, d);
  // The angle states now mean a rotation relative to M0, so the previous estimate becomes zero.
  // This must follow the copy into previous; the angular velocities are kept.
  x[0] = x[1] = x[2] = 0.0f;

  const float z[kPoseMeasurements] = {
      static_cast<float>(d[0]),           static_cast<float>(d[1]),
      static_cast<float>(d[2]),           static_cast<float>(translation[0]),
      static_cast<float>(translation[1]), static_cast<float>(translation[2])};
  const float angleNoise = static_cast<float>(a * k);
  const float shiftNoise = static_cast<float>(b * k);
  for (int i = 0; i < 3; ++i) {
    // Velocities start at state 6 for the angles and state 9 for the translation, so i = 0
    // addresses entries 78 and 117.
    filter->processNoise[(6 + i) * n + 6 + i] = angleNoise;
    filter->processNoise[(9 + i) * n + 9 + i] = shiftNoise;
  }
  for (int i = 0; i < kPoseMeasurements; ++i)
    filter->transition[i * n + 6 + i] = static_cast<float>(k);

  kalman_predict(filter);
  kalman_correct(filter, z);

  const double delta[3] = {x[0], x[1], x[2]};
  double M1[9];
  rotation_from_angles(delta, M1);
  // Multiplying by M0 undoes the M0^T in D: if the filter returned exactly the measured angles,
  // the result would be the measured rotation.
  mat3_multiply(M0, M1, rotation);

  // The state must hold absolute angles again on return, because the next call rebuilds M0 from
  // them.
  double absolute[3];
  angles_from_rotation(rotation, absolute);
  for (int i = 0; i < 3; ++i) {
    x[i] = static_cast<float>(absolute[i]);
    translation[i] = x[3 + i];
  }
  return 1;
}

void angles_from_rotation(const double* R, double* angles) {
  // The first column gives rz; turning the matrix back by rz leaves Ry * Rx, from which ry and rx
  // are read. The second argument for ry is then a non-negative cosine, which keeps ry within
  // +-pi/2.
  const double rz = std::atan2(R[3], R[0]);
  const double cz = std::cos(rz);
  const double sz = std::sin(rz);
  const double ry = std::atan2(-R[6], cz * R[0] + sz * R[3]);
  const double rx = std::atan2(sz * R[2] - cz * R[5], cz * R[4] - sz * R[1]);
  angles[0] = rx;
  angles[1] = ry;
  angles[2] = rz;
}

// Writes out the product Rz * Ry * Rx; angles_from_rotation relies on this same order, so the two
// must change together.
void rotation_from_angles(const double* angles, double* R) {
  const double cx = std::cos(angles[0]), sx = std::sin(angles[0]);
  const double cy = std::cos(angles[1]), sy = std::sin(angles[1]);
  const double cz = std::cos(angles[2]), sz = std::sin(angles[2]);
  R[0] = cz * cy;
  R[1] = cz * sy * sx - sz * cx;
  R[2] = cz * sy * cx + sz * sx;
  R[3] = sz * cy;
  R[4] = sz * sy * sx + cz * cx;
  R[5] = sz * sy * cx - cz * sx;
  R[6] = -sy;
  R[7] = cy * sx;
  R[8] = cy * cx;
}
