/*
 * Builds the grid by sending each vertex's ideal pixel position through the lens: to normalised
 * coordinates, through the distortion, then back to a captured pixel. The lens stored in the grid
 * acts as the cache key, so a repeated call with equal values returns at once. It is written last,
 * together with the cell counts.
 */
#include "app/frame/undistort_grid.h"

#include <algorithm>
#include <cstring>

namespace viewer {
namespace {

bool sameLens(const Lens& a, const Lens& b) {
  return a.fx == b.fx && a.fy == b.fy && a.cx == b.cx && a.cy == b.cy && a.width == b.width &&
         a.height == b.height && std::memcmp(a.k, b.k, sizeof a.k) == 0;
}

}  // namespace

void buildUndistortGrid(const Lens& lens, UndistortGrid* grid) {
  // A fresh grid and one emptied by a bad size both have cols 0, so neither passes as up to date.
  if (grid->cols > 0 && sameLens(grid->lens, lens)) return;
  const int W = lens.width, H = lens.height;
  if (W <= 0 || H <= 0) {
    grid->cols = grid->rows = 0;
    return;
  }
  // Rounds up: W = 650 gives 41 cells, each 650 / 41, about 15.9 pixels wide.
  const int cols = std::max(1, (W + kUndistortCellPixels - 1) / kUndistortCellPixels);
  const int rows = std::max(1, (H + kUndistortCellPixels - 1) / kUndistortCellPixels);
  const std::size_t vertices = static_cast<std::size_t>(cols + 1) * (rows + 1);
  grid->source.resize(vertices * 2);
  grid->inside.resize(vertices);
  for (int j = 0; j <= rows; ++j) {
    for (int i = 0; i <= cols; ++i) {
      const std::size_t k = static_cast<std::size_t>(j) * (cols + 1) + i;
      const double u = -0.5 + static_cast<double>(i) * W / cols;
      const double v = -0.5 + static_cast<double>(j) * H / rows;
      // Where lens_distort returns false, -1e9 remains and the vertex tests as outside.
      double x, y, xd, yd, su = -1e9, sv = -1e9;
      lens_pixel_to_normalised(lens, u, v, &x, &y);
      if (lens_distort(lens, x, y, &xd, &yd)) lens_normalised_to_pixel(lens, xd, yd, &su, &sv);
      // A hair's tolerance keeps the border vertices of a lens without
      // distortion inside.
      const double slack = 1e-6;
      grid->inside[k] = su >= -0.5 - slack && su <= W - 0.5 + slack && sv >= -0.5 - slack && sv <= H - 0.5 + slack;
      grid->source[2 * k] = static_cast<float>(su);
      grid->source[2 * k + 1] = static_cast<float>(sv);
    }
  }
  grid->cols = cols;
  grid->rows = rows;
  grid->lens = lens;
}

}  // namespace viewer
