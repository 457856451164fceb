/*
 * Runs a linear Kalman filter inside buffers that are allocated once, at creation. A prediction
 * reads state and covariance and writes predictedState and predictedCovariance; a correction reads
 * that pair and writes state and covariance back, so a correction needs a prediction before it.
 * Within a correction gain, work1 and work2 each hold several intermediate results in turn, so the
 * order of its steps is part of the computation.
 */
#include "tracking/kalman.h"

#include <limits>
#include <new>

#include "tracking/matrix.h"

namespace {

bool ready(const KalmanFilter* f) {
  return f != nullptr && f->state != nullptr && f->transition != nullptr &&
         f->observation != nullptr && f->measurementNoise != nullptr &&
         f->processNoise != nullptr && f->covariance != nullptr;
}

}  // namespace

KalmanFilter* kalman_create(int n, int m) {
  if (n < 1 || m < 1 || m > n) return nullptr;
  // The braces zero every pointer, so when an allocation below fails, kalman_release meets either
  // a real array or null and never an indeterminate pointer.
  KalmanFilter* f = new (std::nothrow) KalmanFilter{};
  if (f == nullptr) return nullptr;
  f->stateSize = n;
  f->measurementSize = m;
  f->predictedState = vec_alloc(n);
  f->gain = mat_alloc(n, m);
  f->predictedCovariance = mat_alloc(n, n);
  f->work1 = mat_alloc(n, n);
  f->work2 = mat_alloc(n, n);
  f->innovationInverse = mat_alloc(m, m);
  if (f->predictedState == nullptr || f->gain == nullptr || f->predictedCovariance == nullptr ||
      f->work1 == nullptr || f->work2 == nullptr || f->innovationInverse == nullptr) {
    kalman_release(f);
    return nullptr;
  }
  return f;
}

void kalman_predict(KalmanFilter* f) {
  if (!ready(f)) return;
  const int n = f->stateSize;
  mat_mul_vec(f->transition, f->state, f->predictedState, n, n);
  // P A^T goes to work1 first, because the next product needs it complete and must write to a
  // different array than it reads.
  mat_mul_transposed(f->covariance, n, n, f->transition, n, n, f->work1);
  mat_mul(f->transition, n, n, f->work1, n, n, f->predictedCovariance);
  mat_add(f->predictedCovariance, f->processNoise, f->predictedCovariance, n, n);
}

void kalman_correct(KalmanFilter* f, const float* z) {
  if (!ready(f) || z == nullptr) return;
  const int n = f->stateSize;
  const int m = f->measurementSize;

  // work1 = P- H^T (n x m); gain = S = H work1 + R (m x m).
  mat_mul_transposed(f->predictedCovariance, n, n, f->observation, m, n, f->work1);
  mat_mul(f->observation, m, n, f->work1, n, m, f->gain);
  mat_add(f->gain, f->measurementNoise, f->gain, m, m);
  // On this early exit gain still holds S, not K; the next correction overwrites it before use.
  if (mat_invert(f->gain, m, f->innovationInverse) != kMatOk) {
    vec_copy(f->predictedState, n, f->state);
    mat_copy(f->predictedCovariance, n, n, f->covariance);
    f->innovationDistance = std::numeric_limits<float>::infinity();
    return;
  }
  // K = P- H^T S^-1 (n x m).
  mat_mul(f->work1, n, m, f->innovationInverse, m, m, f->gain);
  // y = z - H x- in work2.
  mat_mul_vec(f->observation, f->predictedState, f->work1, m, n);
  // The gain is formed, so P- H^T is no longer needed and work1 carries H x- here, then K y, then
  // S^-1 y. work2 must keep y until the distance is taken.
  vec_sub(z, f->work1, f->work2, m);
  // x = x- + K y.
  mat_mul_vec(f->gain, f->work2, f->work1, n, m);
  vec_add(f->predictedState, f->work1, f->state, n);
  // y^T S^-1 y.
  mat_mul_vec(f->innovationInverse, f->work2, f->work1, m, m);
  vec_dot(f->work2, f->work1, m, &f->innovationDistance);
  // P = (I - K H) P-, in that plain (unsymmetrised) form.
  mat_mul(f->gain, n, m, f->observation, m, n, f->covariance);
  // covariance holds K H at this point and work1 becomes I - K H. The last product then reads
  // work1 and predictedCovariance, so it can overwrite covariance.
  mat_identity(f->work1, n, n);
  mat_sub(f->work1, f->covariance, f->work1, n, n);
  mat_mul(f->work1, n, n, f->predictedCovariance, n, n, f->covariance);
}

void kalman_release(KalmanFilter* f) {
  if (f == nullptr) return;
  mat_free(f->state);
  mat_free(f->predictedState);
  mat_free(f->transition);
  mat_free(f->observation);
  mat_free(f->measurementNoise);
  mat_free(f->processNoise);
  mat_free(f->gain);
  mat_free(f->predictedCovariance);
  mat_free(f->covariance);
  mat_free(f->work1);
  mat_free(f->work2);
  mat_free(f->innovationInverse);
  delete f;
}
