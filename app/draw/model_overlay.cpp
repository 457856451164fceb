/*
 * Finds the model file, loads it, chooses its scale and draws it on the marker. loadViewerModel
 * leaves the root and the scale in the ViewerState, and drawModel reads both on each call, doing
 * nothing when there is no root. drawModel relies on its caller for the projection, the modelview
 * and the position of light 0, and sets only that light's colours.
 */
#include "app/draw/model_overlay.h"

#include <GL/gl.h>
#include <unistd.h>

#include <cstdio>

#include "common/marker_geometry.h"
#include "import3ds/model_loader.h"
#include "importmodel/model_box.h"
#include "scene/action.h"

namespace viewer {
namespace {

// Degrees about x: takes the file's up direction (0, 1, 0) to (0, 0, -1), which is out of the
// printed face in model coordinates.
constexpr float kModelTurn = -90.0f;

bool readable(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

}  // namespace

std::string programDirectory() {
  char buffer[4096];
  // readlink does not terminate the buffer, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "";
  std::string path(buffer, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  // A slash at index 0 is kept, so /arviewer gives / and /opt/bin/arviewer gives /opt/bin.
  return slash == std::string::npos ? "" : path.substr(0, slash == 0 ? 1 : slash);
}

std::string viewerModelPath(const std::string& programDir) {
  const std::string candidates[] = {
      kDefaultModel,
      programDir + "/../assets/" + kDefaultModel,
      programDir + "/../share/arviewer/" + kDefaultModel,
  };
  // With an empty programDir the other two candidates would start at the file system's root, so
  // they are not tried.
  const int count = programDir.empty() ? 1 : 3;
  for (int i = 0; i < count; ++i) {
    if (readable(candidates[i])) return candidates[i];
  }
  return candidates[0];
}

std::string textureDirectoryOf(const std::string& modelPath) {
  const size_t slash = modelPath.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : modelPath.substr(0, slash);
}

bool loadViewerModel(ViewerState& state, const std::string& modelOption, const ModelScale& scale) {
  // Cleared first, so that "none" or a failed load leaves no earlier model or scale behind.
  state.model.reset();
  state.modelScale = kDesignModelScale;
  if (modelOption == kModelNone) return true;
  const std::string path = modelOption.empty() ? viewerModelPath(programDirectory()) : modelOption;
  const std::string textures = textureDirectoryOf(path);
  const bool is3ds = isModel3ds(path.c_str());
  state.model.reset(loadModelFile(kModelName, path.c_str(), textures.c_str(), true));
  // The file type doubles as the answer: a failed .3ds load returns true and the viewer runs on,
  // while another format returns false.
  if (!state.model) return is3ds;
  // A .3ds file under kFormatDefault takes neither branch and keeps the kDesignModelScale set
  // above.
  const bool fit = scale.mode == ModelScale::kFit || (scale.mode == ModelScale::kFormatDefault && !is3ds);
  if (fit) {
    state.modelScale = fitScale(*state.model, float(marker::kOuterWidth));
  } else if (scale.mode == ModelScale::kFactor) {
    state.modelScale = float(scale.factor);
  }
  return true;
}

void drawModel(ViewerState& state) {
  if (!state.model) return;
  DrawAction action;
  glPushAttrib(GL_ENABLE_BIT | GL_LIGHTING_BIT);
  glEnable(GL_DEPTH_TEST);
  const GLfloat ambient[4] = {0.0f, 0.0f, 0.1f, 1.0f};
  // 0.05 was the diffuse seen through normals 1 / 0.07 long (the design's
  // scale); with unit normals the same light on a face turned to it is
  // 0.05 / 0.07, whatever the model's scale.
  const GLfloat lit = 0.05f / kDesignModelScale;
  // lit is 0.05 / 0.07, about 0.71.
  const GLfloat diffuse[4] = {lit, lit, lit, 1.0f};
  const GLfloat specular[4] = {0.1f, 0.1f, 0.1f, 1.0f};
  glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
  glLightfv(GL_LIGHT0, GL_SPECULAR, specular);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  // The scale below (and any scale keys of the file) scales the normals too;
  // unnormalised, they are about 14 times too long and lit faces saturate.
  glEnable(GL_NORMALIZE);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  // OpenGL applies the last call first: vertices are turned, then scaled.
  glScalef(state.modelScale, state.modelScale, state.modelScale);
  glRotatef(kModelTurn, 1.0f, 0.0f, 0.0f);
  state.model->accept(action);
  glPopMatrix();
  // Restores the enables and light 0's colours; the matrix mode is not among the saved groups and
  // stays GL_MODELVIEW.
  glPopAttrib();
}

}  // namespace viewer
