// Linear Kalman filter over the single-precision toolkit of matrix.h.
//
// Record: the sizes, then twelve float arrays in the layout of matrix.h
// (row-major), then the innovation distance. n = stateSize, m =
// measurementSize, 1 <= m <= n: the gain buffer (n x m) also holds the m x m
// innovation covariance S and work1 (n x n) holds the n x m product P- H^T.
//
// Lifecycle and ownership:
//   1. kalman_create(n, m) allocates the record and the six arrays marked
//      "allocated" below; the six "attached" pointers start null.
//   2. The creator attaches state, transition, observation, measurementNoise,
//      processNoise and covariance, each from mat_alloc / vec_alloc, with their
//      initial contents. From then on the filter owns all twelve arrays; the
//      creator may keep rewriting entries of the attached ones (the filter
//      reads them afresh on every call).
//   3. Any number of kalman_predict / kalman_correct pairs.
//   4. kalman_release frees all twelve arrays and the record.
// predict and correct do nothing on a null filter or one whose attached
// arrays are not all set. Neither allocates.
#pragma once

#include <cstdint>

struct KalmanFilter {
  std::int32_t measurementSize;  // m
  std::int32_t stateSize;        // n
  float* state;                  // x, n                     attached
  float* predictedState;         // x-, n                    allocated
  float* transition;             // A, n x n                 attached
  float* observation;            // H, m x n                 attached
  float* measurementNoise;       // R, m x m                 attached
  float* processNoise;           // Q, n x n                 attached
  float* gain;                   // K (n x m); S (m x m) during a correction
  float* predictedCovariance;    // P-, n x n                allocated
  float* covariance;             // P, n x n                 attached
  float* work1;                  // n x n                    allocated
  float* work2;                  // n x n                    allocated
  float* innovationInverse;      // S^-1, m x m              allocated
  float innovationDistance;      // y^T S^-1 y of the last correction
};

// New filter for state size n and measurement size m, or nullptr when
// n < 1, m < 1, m > n or memory is exhausted. innovationDistance starts at 0.
KalmanFilter* kalman_create(int n, int m);

// Time update: x- = A x; P- = A P A^T + Q.
void kalman_predict(KalmanFilter* filter);

// Measurement update with z (m floats):
//   S = H P- H^T + R, K = P- H^T S^-1, y = z - H x-,
//   x = x- + K y, innovationDistance = y^T S^-1 y, P = (I - K H) P-.
// When S cannot be inverted (no exactly non-zero pivot in some column) the
// measurement cannot be weighed: the correction is skipped, the filter keeps
// the prediction (x = x-, P = P-) and innovationDistance becomes +infinity.
void kalman_correct(KalmanFilter* filter, const float* z);

// Frees every array of the record and the record itself; accepts nullptr.
void kalman_release(KalmanFilter* filter);
