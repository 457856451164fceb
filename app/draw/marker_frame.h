// The marker frame overlay (--show-marker-frame): the marker's outer and inner
// outlines and short X, Y, Z axes at its origin, drawn through the projection
// and modelview the tracking chain has loaded, so the registration of the
// camera can be judged without a model.
//
// Geometry in marker units (common/marker_geometry.h), in the modelview's
// model coordinates, the frame the model is drawn in: the marker lies in the
// plane Z = 0 and the axes are the printed sheet's X (red, along the long
// side away from the hole), Y (green) and Z (blue, out of the printed face,
// toward a camera that sees the print), kMarkerAxisLength long; outlines are
// yellow. In model coordinates these are +X, -Y and -Z
// (tracking/sheet_pose.h).
//
// Needs a current OpenGL context; saves and restores the current colour, line
// width and enable state, and leaves the matrices as it found them.
#pragma once

namespace viewer {

constexpr double kMarkerAxisLength = 5.0;

// The vertices drawMarkerFrame() draws, in model coordinates, as line
// segments (pairs of points, x y z each): 4 + 4 outline edges, then the X, Y
// and Z axes. Writes kMarkerFrameSegments * 6 doubles.
constexpr int kMarkerFrameSegments = 11;
void markerFrameSegments(double* xyz);

void drawMarkerFrame();

}  // namespace viewer
