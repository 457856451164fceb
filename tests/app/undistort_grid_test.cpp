// The undistortion grid's cells: as large as the lens lets them be with the
// drawing's interpolation within a tenth of a pixel of the exact map,
// checked against a dense measurement of the grid as built.
#include "app/frame/undistort_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace viewer {
namespace {

Lens makeLens(int w, int h, double f, double k1, double k2, double p1 = 0, double p2 = 0) {
  Lens lens;
  lens.fx = f;
  lens.fy = f;
  lens.cx = w / 2.0 - 0.5 + 6;
  lens.cy = h / 2.0 - 0.5 - 4;
  lens.k[kLensK1] = k1;
  lens.k[kLensK2] = k2;
  lens.k[kLensP1] = p1;
  lens.k[kLensP2] = p2;
  lens.coefficients = 5;
  lens.width = w;
  lens.height = h;
  return lens;
}

// The largest distance between the drawn interpolation of the grid's own
// vertices and the exact map, on a 17 x 17 lattice in every drawn cell.
double denseError(const UndistortGrid& g) {
  const Lens& lens = g.lens;
  const double du = static_cast<double>(lens.width) / g.cols, dv = static_cast<double>(lens.height) / g.rows;
  double worst = 0;
  for (int j = 0; j < g.rows; ++j) {
    for (int i = 0; i < g.cols; ++i) {
      const std::size_t k = static_cast<std::size_t>(j) * (g.cols + 1) + i;
      const std::size_t c[4] = {k, k + 1, k + g.cols + 1, k + g.cols + 2};  // 00, 10, 01, 11
      if (!g.inside[c[0]] || !g.inside[c[1]] || !g.inside[c[2]] || !g.inside[c[3]]) continue;
      const auto at = [&](int n, int axis) { return static_cast<double>(g.source[2 * c[n] + axis]); };
      for (int a = 0; a <= 16; ++a) {
        for (int b = 0; b <= 16; ++b) {
          const double s = a / 16.0, t = b / 16.0;
          double x, y, xd, yd, eu, ev;
          lens_pixel_to_normalised(lens, -0.5 + (i + s) * du, -0.5 + (j + t) * dv, &x, &y);
          if (!lens_distort(lens, x, y, &xd, &yd)) continue;
          lens_normalised_to_pixel(lens, xd, yd, &eu, &ev);
          double p[2];
          for (int axis = 0; axis < 2; ++axis) {
            // Barycentric over the triangle the drawing splits the cell into.
            p[axis] = t >= s ? at(0, axis) + s * (at(3, axis) - at(2, axis)) + t * (at(2, axis) - at(0, axis))
                             : at(0, axis) + s * (at(1, axis) - at(0, axis)) + t * (at(3, axis) - at(1, axis));
          }
          worst = std::max(worst, std::hypot(p[0] - eu, p[1] - ev));
        }
      }
    }
  }
  return worst;
}

TEST(UndistortGrid, CellsAsLargeAsTheLensAllowsWithinATenthOfAPixel) {
  struct Row {
    const char* name;
    Lens lens;
    int cell;  // the side expected
  };
  const Row rows[] = {
      {"no distortion", makeLens(640, 480, 700, 0, 0), 64},
      {"gentle, 1280 x 720 (0.083 px at 64)", makeLens(1280, 720, 1400, -0.05, 0.01), 64},
      {"moderate, 1280 x 720 (0.32 px at 64, 0.082 at 32)", makeLens(1280, 720, 1000, -0.15, 0.05), 32},
      {"the README's webcam (0.24 px at 32, 0.060 at 16)", makeLens(640, 480, 700, -0.3, 0.1), 16},
      {"webcam with tangential terms", makeLens(640, 480, 700, -0.3, 0.1, 0.002, -0.003), 16},
      {"wider (0.105 px at 16)", makeLens(640, 480, 400, -0.3, 0.1), 8},
      {"strong wide angle (0.15 px even at 8)", makeLens(640, 480, 300, -0.35, 0.12), 8},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    UndistortGrid grid;
    buildUndistortGrid(row.lens, &grid);
    EXPECT_EQ(grid.cellPixels, row.cell);
    EXPECT_EQ(grid.cols, (row.lens.width + row.cell - 1) / row.cell);
    EXPECT_EQ(grid.rows, (row.lens.height + row.cell - 1) / row.cell);
    if (row.cell > 8) {
      EXPECT_LE(grid.maxError, kUndistortMaxError);
    }
    // The 21 points of a cell find the error a dense measurement of the
    // grid as drawn finds, to a few percent.
    const double dense = denseError(grid);
    EXPECT_GE(dense, grid.maxError - 1e-3);
    EXPECT_LE(dense, grid.maxError * 1.05 + 1e-3);
    if (row.cell < 64) {
      EXPECT_GT(undistortGridError(row.lens, row.cell * 2), kUndistortMaxError) << "the next larger side is too coarse";
    }
    EXPECT_FALSE(grid.triangles.empty());
    EXPECT_EQ(grid.triangles.size() % 6, 0u);
  }
}

// The arrays the drawing uses are made once per lens and size, and again
// when either changes.
TEST(UndistortGrid, MadeAgainOnlyForAnotherLensOrSize) {
  UndistortGrid grid;
  Lens lens = makeLens(640, 480, 700, -0.3, 0.1);
  buildUndistortGrid(lens, &grid);
  const std::vector<float> first = grid.texels;
  grid.texels[0] = -7;  // a rebuild would overwrite it
  buildUndistortGrid(lens, &grid);
  EXPECT_EQ(grid.texels[0], -7) << "same lens: kept";
  lens.k[kLensK1] = -0.31;
  buildUndistortGrid(lens, &grid);
  EXPECT_NE(grid.texels[0], -7) << "another lens: made again";
  Lens bigger = makeLens(1280, 960, 1400, -0.3, 0.1);
  buildUndistortGrid(bigger, &grid);
  EXPECT_EQ(grid.lens.width, 1280);
  EXPECT_EQ(grid.positions.size(), static_cast<std::size_t>(grid.cols + 1) * (grid.rows + 1) * 2);
  EXPECT_FLOAT_EQ(grid.positions[grid.positions.size() - 2], 1.0f);
  EXPECT_FLOAT_EQ(grid.positions.back(), 1.0f);
}

}  // namespace
}  // namespace viewer
