// The picture shown undistorted (--camera): a grid over the ideal camera's
// frame whose vertices say which pixel of the captured frame each shows.
//
// The ideal camera has the lens's fx, fy, cx, cy and no distortion; the view
// draws it in the frame's place, so the model, projected with those four
// (camera_matrices.h), sits on the marker as this picture shows it. Vertex
// (i, j) of a cols x rows grid lies at the ideal pixel-edge position
// (-1/2 + i W / cols, -1/2 + j H / rows) and shows the captured frame at the
// lens's distortion of that point (memory-order pixels, centres at whole
// numbers). Within a cell the drawing interpolates linearly: for the webcam
// lens of the README (k1 = -0.3 at fx = 700) and 16-pixel cells the
// interpolation is within 0.05 pixels of the exact map.
//
// A cell with a vertex outside the captured frame (the corners of a
// pincushion lens's picture, or beyond a barrel's fold) is not drawn and
// stays black. No OpenGL; plain values the drawing reads.
#pragma once

#include <vector>

#include "tracking/lens.h"

namespace viewer {

struct UndistortGrid {
  int cols = 0, rows = 0;  // cells; 0: no grid
  Lens lens;               // the lens it was made for (width, height its frame's)
  // Per vertex, row by row from j = 0 (the bottom): the captured pixel shown
  // (column, row), and whether it lies within the frame.
  std::vector<float> source;
  std::vector<unsigned char> inside;
};

// Cells of about kUndistortCellPixels on a side.
constexpr int kUndistortCellPixels = 16;

// Makes *grid the grid for `lens` over its frame (lens.width x lens.height),
// unless it already is. Reuses the grid's storage.
void buildUndistortGrid(const Lens& lens, UndistortGrid* grid);

}  // namespace viewer
