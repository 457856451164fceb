#include "app/draw/tracked_overlay.h"

#include <GL/gl.h>

#include "app/draw/marker_frame.h"
#include "app/draw/model_overlay.h"

namespace viewer {

void viewRegion(bool threeViewMode, int view, int width, int height, int* region) {
  if (!threeViewMode) {
    region[0] = 0;
    region[1] = 0;
    region[2] = width;
    region[3] = height;
    return;
  }
  // The quads' corners at the canvas's middle, x = width / 2 and
  // y = height / 2 (OpenGL's -1..1 at 0).
  const int midX = width / 2, midY = height / 2;
  const bool left = view == 0, top = view != 2;
  region[0] = left ? 0 : midX;
  region[1] = top ? midY : 0;
  region[2] = left ? midX : width - midX;
  region[3] = top ? height - midY : midY;
}

void pictureViewport(const int* region, int frameWidth, int frameHeight, int* viewport) {
  for (int i = 0; i < 4; ++i) viewport[i] = region[i];
  if (frameWidth <= 0 || frameHeight <= 0 || region[2] <= 0 || region[3] <= 0) return;
  // Compare w / h with W / H as whole-number products, so that equal shapes
  // keep the region exactly.
  const long long w = region[2], h = region[3], W = frameWidth, H = frameHeight;
  if (w * H > h * W) {
    // Wider region: bars left and right.
    const int pictureWidth = static_cast<int>((h * W * 2 + H) / (2 * H));
    viewport[0] = region[0] + (region[2] - pictureWidth) / 2;
    viewport[2] = pictureWidth;
  } else if (w * H < h * W) {
    const int pictureHeight = static_cast<int>((w * H * 2 + W) / (2 * W));
    viewport[1] = region[1] + (region[3] - pictureHeight) / 2;
    viewport[3] = pictureHeight;
  }
}

void detectionViewport(bool threeViewMode, int width, int height, int frameWidth, int frameHeight, int* viewport) {
  int region[4];
  viewRegion(threeViewMode, kDetectionView, width, height, region);
  pictureViewport(region, frameWidth, frameHeight, viewport);
}

void drawTrackedOverlays(ViewerState& state, int width, int height) {
  if (!state.tracker.cameraUsable) return;
  int viewport[4];
  detectionViewport(state.panel.threeViewMode, width, height, state.bufferWidth, state.bufferHeight, viewport);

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
