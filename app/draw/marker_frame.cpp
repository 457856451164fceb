/*
 * Builds the marker's two outlines and three axes as one flat list of line segments, then draws
 * that list with OpenGL. The colours are matched to the segments by index, so the order of writing
 * and the colour table must change together.
 */
#include "app/draw/marker_frame.h"

#include <GL/gl.h>

#include "common/marker_geometry.h"
#include "tracking/sheet_pose.h"

namespace viewer {
namespace {

// Appends the four edges of an axis-aligned rectangle {min x, min y, max x,
// max y} at Z = 0.
double* rectangleEdges(const double* r, double* out) {
  const double corners[4][2] = {{r[0], r[1]}, {r[2], r[1]}, {r[2], r[3]}, {r[0], r[3]}};
  // The modulo closes the outline: edge 3 runs from corner 3 back to corner 0.
  for (int i = 0; i < 4; ++i) {
    const double* a = corners[i];
    const double* b = corners[(i + 1) % 4];
    const double seg[6] = {a[0], a[1], 0.0, b[0], b[1], 0.0};
    for (double v : seg) *out++ = v;
  }
  // The next free position is returned so that calls can be chained; each rectangle takes 24
  // doubles.
  return out;
}

}  // namespace

void markerFrameSegments(double* xyz) {
  double* out = rectangleEdges(marker::kOuterRect, xyz);
  out = rectangleEdges(marker::kInnerRect, out);
  for (int axis = 0; axis < 3; ++axis) {
    double d[3];
    sheet::sheetAxisInModel(axis, d);
    const double seg[6] = {0, 0, 0, kMarkerAxisLength * d[0], kMarkerAxisLength * d[1], kMarkerAxisLength * d[2]};
    for (double v : seg) *out++ = v;
  }
}

void drawMarkerFrame() {
  double xyz[kMarkerFrameSegments * 6];
  markerFrameSegments(xyz);
  const float colours[kMarkerFrameSegments][3] = {
      {1, 1, 0}, {1, 1, 0}, {1, 1, 0}, {1, 1, 0}, {1, 1, 0}, {1, 1, 0}, {1, 1, 0}, {1, 1, 0},
      {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
  };

  glPushAttrib(GL_CURRENT_BIT | GL_ENABLE_BIT | GL_LINE_BIT);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_LIGHTING);
  // Without the depth test the lines stay visible over a model drawn before them.
  glDisable(GL_DEPTH_TEST);
  glLineWidth(2.0f);
  glBegin(GL_LINES);
  for (int s = 0; s < kMarkerFrameSegments; ++s) {
    glColor3fv(colours[s]);
    // Each segment takes six doubles, so the X axis, segment 8, starts at xyz[48] and ends at the
    // point in xyz[51].
    glVertex3dv(xyz + 6 * s);
    glVertex3dv(xyz + 6 * s + 3);
  }
  glEnd();
  glPopAttrib();
}

}  // namespace viewer
