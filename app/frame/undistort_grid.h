// The picture shown undistorted (--camera): a grid over the ideal camera's
// frame whose vertices say which pixel of the captured frame each shows.
//
// The ideal camera has the lens's fx, fy, cx, cy and no distortion; the view
// draws it in the frame's place, so the model, projected with those four
// (camera_matrices.h), sits on the marker as this picture shows it. Vertex
// (i, j) of a cols x rows grid lies at the ideal pixel-edge position
// (-1/2 + i W / cols, -1/2 + j H / rows) and shows the captured frame at the
// lens's distortion of that point (memory-order pixels, centres at whole
// numbers).
//
// Within a cell the drawing interpolates linearly over its two triangles,
// split along the diagonal from vertex (i, j) to (i + 1, j + 1). The cells
// are as large as the lens allows: of 64, 32, 16 and 8 pixels on a side, the
// largest whose interpolation stays within kUndistortMaxError pixels of the
// exact map in every drawn cell (8 when none does). That error is measured
// at 21 points of each cell (the 5 x 5 lattice of quarter steps but the
// corners, where it is 0). For the webcam lens of the README (k1 = -0.3,
// k2 = 0.1 at fx = 700, 640 x 480) that is 16-pixel cells; a lens without
// distortion takes 64.
//
// A cell with a vertex outside the captured frame (the corners of a
// pincushion lens's picture, or beyond a barrel's fold) is not drawn and
// stays black; points of a drawn cell beyond the fold are not measured. No
// OpenGL; plain values the drawing reads, made once per lens and frame size.
#pragma once

#include <vector>

#include "tracking/lens.h"

namespace viewer {

struct UndistortGrid {
  int cols = 0, rows = 0;  // cells; 0: no grid
  int cellPixels = 0;      // the side chosen, pixels
  double maxError = 0;     // its interpolation's largest error, captured pixels
  Lens lens;               // the lens it was made for (width, height its frame's)
  // Per vertex, row by row from j = 0 (the bottom): the captured pixel shown
  // (column, row), and whether it lies within the frame.
  std::vector<float> source;
  std::vector<unsigned char> inside;
  // The drawing's vertex arrays: per vertex its place in the view's
  // rectangle (0..1 across, 0..1 up) and its texture coordinate in texels
  // (source + 1/2: texel c's centre lies at c + 1/2); three indices per
  // triangle of the drawn cells.
  std::vector<float> positions;
  std::vector<float> texels;
  std::vector<unsigned> triangles;
};

constexpr double kUndistortMaxError = 0.1;
constexpr int kUndistortCellSizes[] = {64, 32, 16, 8};

// Makes *grid the grid for `lens` over its frame (lens.width x lens.height),
// unless it already is. Reuses the grid's storage.
void buildUndistortGrid(const Lens& lens, UndistortGrid* grid);

// The largest error, in captured pixels, of the drawing's interpolation over
// the drawn cells of a grid of cellPixels-pixel cells for `lens`, measured as
// above; 0 for a lens without frame size.
double undistortGridError(const Lens& lens, int cellPixels);

}  // namespace viewer
