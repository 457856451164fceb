/*
 * Builds the mesh that shows the captured frame without lens distortion. Each vertex of a regular
 * grid over the ideal picture is sent through the lens to find its captured pixel. Candidate cell
 * sizes are tried from large to small, measuring how far linear interpolation strays from the
 * exact map, and the first good enough one is turned into vertex arrays and triangle indices. The
 * measurement and the final mesh share the same vertices and the same cell diagonal, so the error
 * describes what is drawn.
 */
#include "app/frame/undistort_grid.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace viewer {
namespace {

bool sameLens(const Lens& a, const Lens& b) {
  return a.fx == b.fx && a.fy == b.fy && a.cx == b.cx && a.cy == b.cy && a.width == b.width &&
         a.height == b.height && std::memcmp(a.k, b.k, sizeof a.k) == 0;
}

// Rounds up, so a cell is never larger than asked: 480 pixels at 64 give 8 cells of 60 pixels
// each.
int cellsAlong(int size, int cellPixels) { return std::max(1, (size + cellPixels - 1) / cellPixels); }

bool withinFrame(const Lens& lens, double su, double sv) {
  // A hair's tolerance keeps the border vertices of a lens without
  // distortion inside.
  const double slack = 1e-6;
  // Pixel centres lie at whole numbers, so a frame 640 wide reaches from -0.5 to 639.5.
  return su >= -0.5 - slack && su <= lens.width - 0.5 + slack && sv >= -0.5 - slack && sv <= lens.height - 0.5 + slack;
}

struct Vertex {
  double u = 0, v = 0;
  bool inside = false;
};

// The grid's vertices for cols x rows cells, row by row from the bottom.
std::vector<Vertex> gridVertices(const Lens& lens, int cols, int rows) {
  std::vector<Vertex> out(static_cast<std::size_t>(cols + 1) * (rows + 1));
  for (int j = 0; j <= rows; ++j) {
    for (int i = 0; i <= cols; ++i) {
      Vertex& p = out[static_cast<std::size_t>(j) * (cols + 1) + i];
      const double u = -0.5 + static_cast<double>(i) * lens.width / cols;
      const double v = -0.5 + static_cast<double>(j) * lens.height / rows;
      // Preset far outside the frame, in case the lens map fails without giving a point.
      p.u = p.v = -1e9;
      p.inside = lens_distort_pixel(lens, u, v, &p.u, &p.v) && withinFrame(lens, p.u, p.v);
    }
  }
  return out;
}

}  // namespace

double undistortGridError(const Lens& lens, int cellPixels) {
  const int W = lens.width, H = lens.height;
  if (W <= 0 || H <= 0 || cellPixels <= 0) return 0;
  const int cols = cellsAlong(W, cellPixels), rows = cellsAlong(H, cellPixels);
  const std::vector<Vertex> vertices = gridVertices(lens, cols, rows);
  const double du = static_cast<double>(W) / cols, dv = static_cast<double>(H) / rows;
  double worst = 0;
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < cols; ++i) {
      const std::size_t k = static_cast<std::size_t>(j) * (cols + 1) + i;
      const Vertex& p00 = vertices[k];
      const Vertex& p10 = vertices[k + 1];
      const Vertex& p01 = vertices[k + cols + 1];
      const Vertex& p11 = vertices[k + cols + 2];
      if (!p00.inside || !p10.inside || !p01.inside || !p11.inside) continue;
      for (int a = 0; a <= 4; ++a) {
        for (int b = 0; b <= 4; ++b) {
          // The corners are the vertices themselves, where interpolation is exact.
          if ((a == 0 || a == 4) && (b == 0 || b == 4)) continue;
          const double s = a / 4.0, t = b / 4.0;
          double eu, ev;
          if (!lens_distort_pixel(lens, -0.5 + (i + s) * du, -0.5 + (j + t) * dv, &eu, &ev)) continue;
          // Triangle (00, 01, 11) where t >= s, (00, 11, 10) where s > t.
          double iu, iv;
          // Both branches must follow the split used for the indices in buildUndistortGrid(). For
          // s = 0.25, t = 0.75 the first gives weights 0.25 for p00, 0.5 for p01 and 0.25 for p11.
          if (t >= s) {
            iu = p00.u + s * (p11.u - p01.u) + t * (p01.u - p00.u);
            iv = p00.v + s * (p11.v - p01.v) + t * (p01.v - p00.v);
          } else {
            iu = p00.u + s * (p10.u - p00.u) + t * (p11.u - p10.u);
            iv = p00.v + s * (p10.v - p00.v) + t * (p11.v - p10.v);
          }
          worst = std::max(worst, std::hypot(iu - eu, iv - ev));
        }
      }
    }
  }
  return worst;
}

void buildUndistortGrid(const Lens& lens, UndistortGrid* grid) {
  if (grid->cols > 0 && sameLens(grid->lens, lens)) return;
  const int W = lens.width, H = lens.height;
  if (W <= 0 || H <= 0) {
    // Only the counts are cleared, so cols of 0 is what says the arrays hold no grid; it also
    // makes the next call build again.
    grid->cols = grid->rows = 0;
    return;
  }
  // Starting from the last, smallest size makes the loop accept that one even when its error
  // exceeds the limit, so a cell size is always chosen.
  int cell = kUndistortCellSizes[std::size(kUndistortCellSizes) - 1];
  double error = 0;
  for (const int candidate : kUndistortCellSizes) {
    error = undistortGridError(lens, candidate);
    if (error <= kUndistortMaxError || candidate == cell) {
      cell = candidate;
      break;
    }
  }
  const int cols = cellsAlong(W, cell), rows = cellsAlong(H, cell);
  const std::vector<Vertex> vertices = gridVertices(lens, cols, rows);
  grid->source.resize(vertices.size() * 2);
  grid->inside.resize(vertices.size());
  grid->positions.resize(vertices.size() * 2);
  grid->texels.resize(vertices.size() * 2);
  for (int j = 0; j <= rows; ++j) {
    for (int i = 0; i <= cols; ++i) {
      const std::size_t k = static_cast<std::size_t>(j) * (cols + 1) + i;
      const Vertex& p = vertices[k];
      grid->inside[k] = p.inside;
      grid->source[2 * k] = static_cast<float>(p.u);
      grid->source[2 * k + 1] = static_cast<float>(p.v);
      grid->positions[2 * k] = static_cast<float>(i) / static_cast<float>(cols);
      grid->positions[2 * k + 1] = static_cast<float>(j) / static_cast<float>(rows);
      grid->texels[2 * k] = static_cast<float>(p.u + 0.5);
      grid->texels[2 * k + 1] = static_cast<float>(p.v + 0.5);
    }
  }
  grid->triangles.clear();
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < cols; ++i) {
      const unsigned k = static_cast<unsigned>(j * (cols + 1) + i);
      const unsigned k10 = k + 1, k01 = k + cols + 1, k11 = k + cols + 2;
      if (!grid->inside[k] || !grid->inside[k10] || !grid->inside[k01] || !grid->inside[k11]) continue;
      // With 10 columns the first cell gives 0, 11, 12 and 0, 12, 1: both triangles share the
      // diagonal and wind the same way.
      grid->triangles.insert(grid->triangles.end(), {k, k01, k11, k, k11, k10});
    }
  }
  grid->cols = cols;
  grid->rows = rows;
  grid->cellPixels = cell;
  grid->maxError = error;
  grid->lens = lens;
}

}  // namespace viewer
