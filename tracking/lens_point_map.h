// The lens as the marker refinement's point map (imageproc/marker_refine.h):
// the picture as captured to the ideal picture and back, through a Lens
// (lens.h) in memory-order pixels. The map refers to the lens, which must
// outlive it.
#pragma once

#include "imageproc/marker_refine.h"
#include "tracking/lens.h"

namespace lens_map_detail {
inline bool undistort(const void* lens, double u, double v, double* x, double* y) {
  return lens_undistort_pixel(*static_cast<const Lens*>(lens), u, v, x, y);
}
inline bool distort(const void* lens, double x, double y, double* u, double* v) {
  return lens_distort_pixel(*static_cast<const Lens*>(lens), x, y, u, v);
}
}  // namespace lens_map_detail

inline PointMap lensPointMap(const Lens& lens) {
  return PointMap{lens_map_detail::undistort, lens_map_detail::distort, &lens};
}
