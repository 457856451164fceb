// Sub-pixel refinement of the marker's eight points from the picture itself.
//
// The identification (marker_points.h) gives whole-pixel corners of the two
// quadrilaterals, taken from the hulls of thresholded edges. Here each of the
// eight sides is fitted anew from the grey image along it, and neighbouring
// sides are intersected:
//
//   - Scanlines cross the side along the image axis closest to its normal
//     (columns for a side nearer horizontal, rows otherwise), one per pixel
//     along it, leaving a margin at both corners where the neighbouring side
//     would enter the band.
//   - On each scanline the edge is located by its area: with the grey levels
//     A and B on either side (the means of a few level pixels just outside a
//     core band around the current line) and S the sum of the core's pixels,
//     the step from A to B that has the same sum lies at
//        p = (S - B (hi + 1/2) + A (lo - 1/2)) / (A - B)
//     for the core rows lo..hi. For a straight edge whose pixels average the
//     light falling on them (any blur included) this is exact, and |A - B| is
//     the edge's contrast on that scanline. Light that changes across the
//     band (a shadow's soft edge) shifts p; the shift is estimated from the
//     brighter side's slope, averaged along the side, and taken off.
//   - A line t = alpha + beta s is fitted through the scanlines' positions by
//     least squares weighted by contrast; scanlines with the other polarity,
//     with less than kMinContrastShare of the mean contrast, or further than
//     kMaxOutlier from the first fit, do not count.
//   - The fit is poor, and the side refused, when fewer than kMinCoverage of
//     its scanlines count or the perpendicular RMS residual exceeds
//     kMaxResidual (as when a finger covers part of the side or its corner).
//   - With boundedLevels, a side of the band whose pixels meet a second step
//     (the paper's edge beyond a white margin narrower than the band, the
//     next edge across a narrow black band: a pixel falling back toward the
//     other side's level by more than a fifth of the contrast) takes its
//     level from the pixels before it only, at least the one nearest the
//     core (where even that one is past the step, the core's outermost pixel
//     on that side becomes the level pixel), and the scanline's light slope
//     is not read: the correction averages the scanlines that have one.
//   - Two rounds: the first, from the identified corners, samples each side
//     sparsely with a core of +-3 pixels and two level pixels a side; the
//     second lays its bands and margins along the first's lines and corners,
//     on every scanline, with a core of +-2 pixels and three level pixels.
//
// Images: `channels` bytes per pixel (1 grey, or 3 blue-green-red weighted to
// luma), rows of width x channels bytes one after another. Points are pixels
// in memory order; pixel (c, r) covers [c - 1/2, c + 1/2] x [r - 1/2, r + 1/2],
// so its centre is (c, r). No allocation and no module state: the scanlines
// of a side live on the stack (at most kMaxScanlines; longer sides are
// sampled with a stride).
#pragma once

#include <cstdint>

#include "imageproc/marker_points.h"

// The picture the sides are fitted in (not owned).
struct GreyImage {
  const std::uint8_t* data;
  int width;
  int height;
  int channels;  // 1, or 3 (blue, green, red)
};

// A fitted side: the line a x + b y + c = 0 with a^2 + b^2 = 1, and how well
// the edge followed it.
struct EdgeLine {
  double a = 0, b = 0, c = 0;
  double rms = 0;     // perpendicular RMS residual of the scanlines used, pixels
  int scanlines = 0;  // scanlines laid across the side
  int used = 0;       // of them, those the fit rests on
};

// The eight refined points, in the order of MarkerPoints.
struct RefinedMarkerPoints {
  double x[8] = {};
  double y[8] = {};
};

// The edge positions the second round's lines rest on, per side (side
// 4 q + k runs from point 4 q + k to point 4 q + (k + 1) % 4), pixels as
// above; at most kMaxPerSide a side, spread evenly along it. For calibrating
// a lens: the points of a side lie on a curve where the lens bends it.
struct MarkerEdgeSamples {
  static constexpr int kMaxPerSide = 48;
  int count[8] = {};
  double x[8][kMaxPerSide] = {};
  double y[8][kMaxPerSide] = {};
};

namespace marker_refine {
constexpr int kMaxScanlines = 512;
constexpr double kMinSideLength = 10.0;   // pixels between the corners
constexpr double kMinContrastShare = 0.3;
constexpr double kMinContrast = 12.0;     // grey levels
constexpr double kMinCoverage = 0.75;
constexpr double kMaxResidual = 0.3;      // pixels
constexpr double kMaxOutlier = 1.0;       // pixels
constexpr double kMaxCornerShift = 4.0;   // pixels from the identified corner
}  // namespace marker_refine

// Fits the side from (x0, y0) to (x1, y1) (its corners, approximately).
// False, with *line holding what was measured, when the side is too short,
// lies too near the image border or fits poorly (see above).
bool fitSideLine(const GreyImage& image, double x0, double y0, double x1, double y1, EdgeLine* line,
                 bool boundedLevels = false);

// Through a lens the marker's sides are straight only in the ideal
// (undistorted) picture. A PointMap takes a pixel of the picture as captured
// to the ideal picture (undistort) and back (distort), each false where it
// cannot. With one, the sides are laid and fitted in the ideal picture: each
// scanline is a column or row of the captured picture through the distorted
// point of the ideal side, its edge position is taken to the ideal picture
// before the line fit, and the corners are the ideal lines' intersections,
// distorted back. Lengths, margins and residuals are then ideal pixels.
struct PointMap {
  bool (*undistort)(const void* context, double u, double v, double* x, double* y);
  bool (*distort)(const void* context, double x, double y, double* u, double* v);
  const void* context;
};

// Refines the eight points of `points` (a marker found, points[0].x != -1).
// True with *out written when all eight sides fit and every refined corner
// lies within kMaxCornerShift of its identified one; false, *out untouched,
// otherwise.
// With `map` (may be null: none) as above; the refined points are pixels of
// the picture as captured either way. *samples, when given, receives the edge
// samples on success. boundedLevels as above.
bool refineMarkerPoints(const GreyImage& image, const MarkerPoints& points, RefinedMarkerPoints* out,
                        const PointMap* map = nullptr, MarkerEdgeSamples* samples = nullptr,
                        bool boundedLevels = false);
