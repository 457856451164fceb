#include "app/draw/tracked_overlay.h"

#include <GL/gl.h>

#include "app/draw/marker_frame.h"
#include "app/draw/model_overlay.h"

namespace viewer {

void detectionViewport(bool threeViewMode, int width, int height, int* viewport) {
  if (!threeViewMode) {
    viewport[0] = 0;
    viewport[1] = 0;
    viewport[2] = width;
    viewport[3] = height;
    return;
  }
  // View 1's quad spans x in [-1, 0] and y in [0, 1] of the canvas.
  viewport[0] = 0;
  viewport[1] = height / 2;
  viewport[2] = width / 2;
  viewport[3] = height - height / 2;
}

void drawTrackedOverlays(ViewerState& state, int width, int height) {
  if (!state.tracker.cameraUsable) return;
  int viewport[4];
  detectionViewport(state.panel.threeViewMode, width, height, viewport);

  glPushAttrib(GL_ENABLE_BIT | GL_VIEWPORT_BIT);
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  glDisable(GL_TEXTURE_2D);

  glMatrixMode(GL_PROJECTION);
  glLoadMatrixd(state.tracker.projection);
  glMatrixMode(GL_MODELVIEW);
  // A light's position is transformed by the modelview when it is set: with
  // the identity, (0, 0, 0, 1) is the eye.
  glLoadIdentity();
  const GLfloat eye[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  glLightfv(GL_LIGHT0, GL_POSITION, eye);
  glLoadMatrixd(state.tracker.modelview);

  drawModel(state);
  if (state.showMarkerFrame) drawMarkerFrame();

  glPopAttrib();
}

}  // namespace viewer
