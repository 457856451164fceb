/*
 * Finds the model and its texture folder, loads it into state.model and draws it under the
 * matrices already loaded. The default model is searched for relative to the working directory and
 * to the running program, whose folder is read from /proc.
 */
#include "app/draw/model_overlay.h"

#include <GL/gl.h>
#include <unistd.h>

#include <cstdio>

#include "import3ds/model_loader.h"
#include "scene/action.h"

namespace viewer {
namespace {

constexpr float kModelScale = 0.07f;
constexpr float kModelTurn = -90.0f;

bool readable(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

}  // namespace

std::string programDirectory() {
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  // readlink() adds no terminating null, so the string is built from the returned length.
  if (n <= 0) return "";
  std::string path(buffer, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  // "/opt/bin/arviewer" gives "/opt/bin"; a program directly in the root keeps the slash and gives
  // "/".
  return slash == std::string::npos ? "" : path.substr(0, slash == 0 ? 1 : slash);
}

std::string viewerModelPath(const std::string& programDir) {
  const std::string candidates[] = {
      kDefaultModel,
      programDir + "/../assets/" + kDefaultModel,
      programDir + "/../share/arviewer/" + kDefaultModel,
  };
  const int count = programDir.empty() ? 1 : 3;
  for (int i = 0; i < count; ++i) {
    if (readable(candidates[i])) return candidates[i];
  }
  // With no readable candidate the first path is still returned, so loading is tried and reports
  // on that name.
  return candidates[0];
}

std::string textureDirectoryOf(const std::string& modelPath) {
  const size_t slash = modelPath.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : modelPath.substr(0, slash);
}

void loadViewerModel(ViewerState& state, const std::string& modelOption) {
  // Any earlier model is dropped first, so "none" leaves the pointer null and drawModel() returns
  // at once.
  state.model.reset();
  if (modelOption == kModelNone) return;
  const std::string path = modelOption.empty() ? viewerModelPath(programDirectory()) : modelOption;
  const std::string textures = textureDirectoryOf(path);
  state.model.reset(loadModel(kModelName, path.c_str(), textures.c_str(), true));
  std::fflush(stdout);
}

void drawModel(ViewerState& state) {
  if (!state.model) return;
  DrawAction action;
  glPushAttrib(GL_ENABLE_BIT | GL_LIGHTING_BIT);
  // renderFrame() has turned the depth test off for the flat views; the model needs it so that
  // near faces hide far ones.
  glEnable(GL_DEPTH_TEST);
  const GLfloat ambient[4] = {0.0f, 0.0f, 0.1f, 1.0f};
  const GLfloat diffuse[4] = {0.05f, 0.05f, 0.05f, 1.0f};
  const GLfloat specular[4] = {0.1f, 0.1f, 0.1f, 1.0f};
  glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
  glLightfv(GL_LIGHT0, GL_SPECULAR, specular);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  // OpenGL applies the last call to the vertices first: (0, 0, 100) is turned to (0, 100, 0), then
  // scaled to (0, 7, 0).
  glScalef(kModelScale, kModelScale, kModelScale);
  glRotatef(kModelTurn, 1.0f, 0.0f, 0.0f);
  state.model->accept(action);
  glPopMatrix();
  glPopAttrib();
}

}  // namespace viewer
