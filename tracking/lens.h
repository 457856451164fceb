// A calibrated camera's lens: focal lengths, principal point and distortion.
//
// Model (the one OpenCV's calibration fits): a camera point (X, Y, Z) has the
// normalised image point x = X/Z, y = Y/Z; with r^2 = x^2 + y^2 the lens moves
// it to
//   xd = x R + 2 p1 x y + p2 (r^2 + 2 x^2)
//   yd = y R + p1 (r^2 + 2 y^2) + 2 p2 x y
//   R  = (1 + k1 r^2 + k2 r^4 + k3 r^6) / (1 + k4 r^2 + k5 r^4 + k6 r^6)
// and the pixel is u = fx xd + cx, v = fy yd + cy.
//
// Pixel coordinates of a Lens (cx, cy and every pixel a function here takes
// or gives): the viewer's own, those of its frames and of the track log:
// memory order, column to the right and row 0 at the BOTTOM of the picture,
// pixel centres at whole numbers (pixel (c, r) covers [c - 1/2, c + 1/2] x
// [r - 1/2, r + 1/2]). A normalised y therefore grows upward in the picture.
// Files written by OpenCV and ROS put row 0 at the TOP (also with centres at
// whole numbers); lens_flip_rows converts between the two, mapping
// cy -> H - 1 - cy and p1 -> -p1 (y changes sign; fy, k and p2 do not).
//
// Units: fx, fy, cx, cy in pixels of a width x height frame; the
// coefficients are dimensionless. Plain values, no allocation, no state.
#pragma once

// Coefficient indices into Lens::k, in OpenCV's order.
enum LensCoefficient { kLensK1 = 0, kLensK2, kLensP1, kLensP2, kLensK3, kLensK4, kLensK5, kLensK6 };

struct Lens {
  double fx = 0, fy = 0;  // focal lengths, pixels
  double cx = 0, cy = 0;  // principal point, pixels (see above)
  // k1 k2 p1 p2 k3 k4 k5 k6; those past `coefficients` are zero.
  double k[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  int coefficients = 0;  // 0 (no distortion), 4, 5 or 8
  int width = 0, height = 0;  // the frame size the values belong to, pixels
};

// True when some distortion coefficient is non-zero.
bool lens_has_distortion(const Lens& lens);

// Applies the lens to the ideal normalised point (x, y): (*xd, *yd) as above.
// False (outputs untouched) when the rational model's denominator is not
// positive at that radius or the result is not finite.
bool lens_distort(const Lens& lens, double x, double y, double* xd, double* yd);

// Inverts lens_distort: the ideal normalised point that the lens moves to
// (xd, yd). Newton's method from (xd, yd); on success the point distorts back
// to (xd, yd) within kLensUndistortTolerance in each coordinate. False
// (outputs untouched) when it does not converge, or converges to a point
// where the lens folds the picture over (the Jacobian's determinant is not
// positive: beyond the edge of the field of view of a strongly barrel-shaped
// lens), or the input is not finite.
constexpr double kLensUndistortTolerance = 1e-10;
bool lens_undistort(const Lens& lens, double xd, double yd, double* x, double* y);

// Pixel (u, v) <-> normalised (x, y): x = (u - cx)/fx, y = (v - cy)/fy.
void lens_pixel_to_normalised(const Lens& lens, double u, double v, double* x, double* y);
void lens_normalised_to_pixel(const Lens& lens, double x, double y, double* u, double* v);

// The pixel an ideal camera with the same fx, fy, cx, cy would have seen the
// captured pixel (u, v) at: normalise, undistort, back to pixels. False
// (outputs untouched) where lens_undistort fails.
bool lens_undistort_pixel(const Lens& lens, double u, double v, double* uu, double* vv);

// The inverse: the captured pixel at which the lens shows what an ideal
// camera with the same fx, fy, cx, cy sees at (u, v). False (outputs
// untouched) where lens_distort fails.
bool lens_distort_pixel(const Lens& lens, double u, double v, double* ud, double* vd);

// The same lens with rows counted from the other end of the frame:
// cy -> height - 1 - cy, p1 -> -p1. Its own inverse.
Lens lens_flip_rows(const Lens& lens);

// The same lens for a frame of width x height pixels (same aspect ratio):
// with s = width / lens.width, pixel edges scale, so fx -> s fx and
// cx -> s (cx + 1/2) - 1/2 (and t = height / lens.height for fy, cy).
// Distortion is unchanged.
Lens lens_scaled(const Lens& lens, int width, int height);
