// Planar homography from marker points to image points, and the synthetic
// calibration grid laid over the marker through it.
//
// Correspondences are parallel arrays of doubles: model (marker) coordinates
// X, Y in the marker plane, in marker units; image coordinates u, v in pixels
// relative to the image centre. H is 9 doubles, row-major, mapping the model
// point (X, Y, 1) to the image point (u, v, 1) up to scale.
//
// Neither function allocates: the 36 x 22 design matrix and the linear system
// live in fixed buffers on the stack (about 30 KiB).
#pragma once

constexpr int kHomographyMinPoints = 4;
constexpr int kHomographyMaxPoints = 12;

// Fits H to N correspondences (4 <= N <= 12). The unknowns are the nine
// entries of H and the projective depths of all points but the last, whose
// depth is fixed at 1; the (N + 8)-unknown normal equations of the 3N
// equations  H (X_i, Y_i, 1)^T = depth_i (u_i, v_i, 1)^T  are solved with
// solve_gauss. Returns 1 with H written, or 0 with H untouched when N is out
// of range, a pointer is null, the system is singular or H is not finite.
int compute_homography(int N, double* H, const double* X, const double* Y, const double* u,
                       const double* v);

// Fits H to the N correspondences, then lays a rows x cols grid over the
// extent [minX, maxX] x [minY, maxY] of the model points and maps every grid
// point through H. Grid point (r, c), stored at index r*cols + c of each of the
// four output arrays (rows*cols doubles each), is
//   x = minX + r*(maxX - minX)/(rows - 1),  y = minY + c*(maxY - minY)/(cols - 1),
// gridU, gridV = the image of (x, y) through H.
// So gridX changes with the row index and gridY with the column index; the
// first entry is (minX, minY), the last (maxX, maxY).
// Returns 1, or 0 with every output untouched when rows or cols is below 2
// (or rows*cols overflows an int), a pointer is null, the homography fails, or a grid point maps to
// infinity (it lies on the homography's vanishing line, w = 0).
int build_calibration_grid(int N, const double* X, const double* Y, const double* u,
                           const double* v, int rows, int cols, double* gridX, double* gridY,
                           double* gridU, double* gridV);
